#pragma once
// What the record profile dialog knows of the records server, and the two
// documents it hands back. All server calls go through the facade given;
// none throws: each query answers false with the server's text.
//
// Threading: the facade's thread. The facade must outlive the object.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hlnclient/HLNhelper.h"
#include "platform/qelgui/internal/definitions.h"

class HLNinterfaces;

namespace qelgui {

// A container of the file plan.
struct Folder {
  long id = 0;
  std::string name;
};

enum class LinkKind { Version, Supersede, CrossReference };

// A view records may be linked in, from the engine configuration.
struct LinkView {
  LinkKind kind;
  long viewId = 0;
};

struct Link {
  long viewId = 0;
  long targetId = 0;
  long targetDefinition = 0;
  std::string targetName;
};

class ProfileModel {
 public:
  explicit ProfileModel(HLNinterfaces* facade);

  // Reads the definitions (with the attributes of every record definition),
  // the hierarchy view and the link views (engine values NXVersionViewID,
  // NXSprsdViewID, NXCrsRefViewID; a missing one is left out). False when
  // the definitions or the hierarchy view cannot be read.
  bool load(std::string& error);

  const std::vector<Definition>& recordTypes() const { return recordTypes_; }
  const Definition* recordType(long id) const;
  const std::vector<LinkView>& linkViews() const { return linkViews_; }

  // The containers directly in `folder` (0: the file plan's root) at or below
  // which a component of `definition` may be placed, in the server's order.
  bool childFolders(long folder, long definition, std::vector<Folder>& out, std::string& error);

  // The containers from the root down to `folder` itself. False when it is
  // unknown or not a container.
  bool folderPath(long folder, std::vector<Folder>& out, std::string& error);

  // Whether the user may place a component of `definition` directly in
  // `folder` (bit 0x01 of its effective permissions for the definition).
  bool mayPlaceHere(long folder, long definition, bool& allowed, std::string& error);

  // The user's default folder (configuration value "DefaultFolder"); none
  // when unset, not a number, or unreadable.
  std::optional<long> defaultFolder();

  // Looks up record `targetId` for a link. False with `error` when the
  // server does not know it; `link` then untouched.
  bool findTarget(long viewId, long targetId, Link& link, std::string& error);
  // Whether the view relates a record of `sourceDefinition` to one of
  // `targetDefinition`. False with `error` set when the view's relationships
  // cannot be read.
  bool linkAllowed(long viewId, long sourceDefinition, long targetDefinition, bool& allowed, std::string& error);
  bool isRecordDefinition(long definition) const;

  // <List> of one FlPlnCmpntAttrDefColNm entry per column of `type`, in its
  // order, valued from `values` ("" when absent).
  static std::string attributeDocument(const Definition& type, const std::map<std::string, std::string>& values);
  // The values of an attribute document by column (the first entry of a
  // column wins). False when it is not a <List>.
  static bool readAttributeDocument(const std::string& xml, std::map<std::string, std::string>& values);
  // <List> of <Item FlPlnViewID FlPlnCmpntID/>; <List/> when empty.
  static std::string linksDocument(const std::vector<Link>& links);

 private:
  HLNinterfaces* hln_;
  std::unique_ptr<HLNhelper> helper_;
  long hierarchyView_ = 0;
  std::vector<Definition> recordTypes_;
  std::map<long, std::string> kinds_;  // every definition's kind
  std::vector<LinkView> linkViews_;
  std::map<long, std::vector<std::pair<long, long>>> relationships_;  // by view
};

}  // namespace qelgui
