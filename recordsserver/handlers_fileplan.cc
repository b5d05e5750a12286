// FilePlanComponentController operations: components, links,
// supersession, permissions.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "recordsserver/handlers.h"
#include "shared/wire/list_builder.h"
#include "recordsserver/model.h"
#include "recordsserver/soap_message.h"

namespace hollin {
namespace {

// Caps the levels walked by collectSubtree, getFullPathById and getFilePlanComponentStructure, so
// a cycle of parent ids in the stored rows cannot loop forever.
constexpr int kMaxDepth = 1000;

// Paging is done in C++ while rows stream: every row is offered to take, which counts it whether
// or not it is kept.
struct Page {
  int64_t start;
  int64_t count;  // 0 = all
  int64_t seen = 0;
  // Whether the next row belongs to the page; counts it.
  bool take() {
    // With start 2 and count 3, the rows at indices 2, 3 and 4 are taken and all others are
    // skipped; count 0 takes everything from start on.
    int64_t i = seen++;
    return i >= start && (count == 0 || i < start + count);
  }
};

// Reads start and count from two consecutive arguments beginning at startIndex and rejects
// negatives.
Page page(const Args& args, size_t startIndex) {
  int64_t start = args.num(startIndex), count = args.num(startIndex + 1);
  if (start < 0 || count < 0) throw SoapFault("paging arguments must not be negative");
  return Page{start, count};
}

// A missing attribute and unparsable text are both faults that name the document and the
// attribute.
int64_t attrInt(const pugi::xml_node& e, const char* name, const char* what) {
  pugi::xml_attribute a = e.attribute(name);
  if (!a) throw SoapFault(std::string(what) + " entry without a " + name + " attribute");
  return parseDecimal(a.value(), std::string(what) + " attribute " + name);
}

// Accepts a full wire date-time, or a ten-character date that becomes one once T00:00:00 is
// appended.
bool isDateText(const std::string& v) {
  if (isWireDateTime(v)) return true;
  return v.size() == 10 && isWireDateTime(v + "T00:00:00");
}

// The rules of one attribute definition, used by addFilePlanComponent to validate an incoming
// value.
struct AttrDef {
  std::string type;
  bool required;
  int64_t maxLength;
};

// Looks the component up again for its definition and name, so a link to a missing component
// raises a fault rather than producing a partial item.
void linkItem(ListBuilder& out, Db& db, int64_t viewId, int64_t componentId, int64_t reldefId) {
  ComponentRow c = requireComponent(db, componentId);
  pugi::xml_node n = out.item();
  setAttr(n, "FlPlnViewID", viewId);
  setAttr(n, "FlPlnCmpntID", c.id);
  setAttr(n, "FlPlnCmpntDefID", c.definitionId);
  setAttr(n, "FlPlnCmpntNm", c.name);
  setAttr(n, "FlPlnRelDefID", reldefId);
}

// Arguments: view id, component id, paging start and count. targets chooses children or link
// targets over the parent or link sources.
std::string linkList(CallContext& ctx, const Args& args, bool targets) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    ViewRow view = requireView(db, args.num(0));
    Page p = page(args, 2);
    if (view.kind == "hierarchy" && args.num(1) == 0) {
      // Component 0 is the file plan's root: its children are the top-level
      // components; it has no parent.
      if (!targets) return;
      Stmt s(db, "SELECT id FROM component WHERE parent_id=0 ORDER BY id");
      while (s.step()) {
        // Top-level items carry relationship id 0, since the root has no definition to relate
        // from.
        if (p.take()) linkItem(out, db, view.id, s.i64(0), 0);
      }
      return;
    }
    ComponentRow c = requireComponent(db, args.num(1));
    if (view.kind == "hierarchy") {
      // The hierarchy's links are the placement: children are targets.
      if (targets) {
        Stmt s(db, "SELECT id, definition_id FROM component WHERE parent_id=? ORDER BY id");
        s.bind(1, c.id);
        while (s.step()) {
          // The relationship id is looked up for each child from the parent's and the child's
          // definitions in the hierarchy view.
          if (p.take()) linkItem(out, db, view.id, s.i64(0), relationshipId(db, view.id, c.definitionId, s.i64(1)));
        }
      } else if (c.parentId != 0 && p.take()) {
        ComponentRow parent = requireComponent(db, c.parentId);
        linkItem(out, db, view.id, parent.id, relationshipId(db, view.id, parent.definitionId, c.definitionId));
      }
      return;
    }
    // Other views read the link table in seq order, which follows insertion order because
    // addTarget assigns seq.
    Stmt s(db, targets ? "SELECT target_id, reldef_id FROM link WHERE view_id=? AND source_id=? ORDER BY seq"
                       : "SELECT source_id, reldef_id FROM link WHERE view_id=? AND target_id=? ORDER BY seq");
    s.bind(1, view.id).bind(2, c.id);
    while (s.step()) {
      if (p.take()) linkItem(out, db, view.id, s.i64(0), s.i64(1));
    }
  });
  return out.str();
}

// Breadth first: ids gets the root and then each level in turn, so every component follows its
// parent; seen keeps a row from being collected twice.
void collectSubtree(Db& db, int64_t root, std::vector<int64_t>& ids) {
  std::vector<int64_t> frontier = {root};
  std::set<int64_t> seen = {root};
  ids.push_back(root);
  // The depth bound stops after kMaxDepth levels even if children remain.
  for (int depth = 0; !frontier.empty() && depth < kMaxDepth; ++depth) {
    std::vector<int64_t> next;
    for (int64_t id : frontier) {
      Stmt s(db, "SELECT id FROM component WHERE parent_id=?");
      s.bind(1, id);
      while (s.step()) {
        if (seen.insert(s.i64(0)).second) {
          ids.push_back(s.i64(0));
          next.push_back(s.i64(0));
        }
      }
    }
    frontier.swap(next);
  }
}

// Each byte passes through unsigned char before tolower, which tolower requires for bytes above
// 127.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

// Arguments: definition id, attribute document, parent id. Answers the new component's id as text.
std::string addFilePlanComponent(CallContext& ctx, const Args& args) {
  int64_t newId = 0;
  ctx.store.transact([&](Db& db) {
    const Session& session = *ctx.session;
    DefinitionRow def = requireDefinition(db, args.num(0));
    int64_t parentId = args.num(2);
    // A record definition needs the declare bit in the caller's action mask, whatever the parent.
    if (def.kind == "record" && !(userActionMask(db, session) & kActDeclare)) {
      throw SoapFault("user " + session.userName + " may not declare records");
    }
    // Parent 0 means top level, which is allowed only for an admin adding a container.
    if (parentId == 0) {
      if (def.kind != "container" || !session.admin) {
        throw SoapFault("only the administrator may add a top-level container");
      }
    } else {
      ComponentRow parent = requireComponent(db, parentId);
      DefinitionRow parentDef = requireDefinition(db, parent.definitionId);
      if (parentDef.kind != "container") {
        throw SoapFault("component " + std::to_string(parentId) + " is not a container");
      }
      // The hierarchy view must hold a relationship from the parent's definition to the new one,
      // the same rule getEffectiveUserPermissionsList applies to its add bit.
      if (!relationshipId(db, hierarchyViewId(db), parent.definitionId, def.id)) {
        throw SoapFault("definition " + std::to_string(def.id) + " may not be placed under definition " +
                        std::to_string(parent.definitionId));
      }
      // Admins skip the mask check on the parent.
      if (!session.admin) requireMask(db, session, parentId, kActAdd, "add to");
    }

    std::map<std::string, AttrDef> defs;
    // Loads every attribute definition of this definition, keyed by column name, for the checks on
    // the document's entries.
    Stmt d(db, "SELECT column_name, type, required, max_length FROM attr_def WHERE definition_id=?");
    d.bind(1, def.id);
    while (d.step()) defs[d.text(0)] = AttrDef{d.text(1), d.i64(2) != 0, d.i64(3)};

    pugi::xml_document doc;
    pugi::xml_node list = parseListDocument(doc, args.str(1), "attribute document", true);
    std::map<std::string, std::string> values;
    // Non-element nodes, such as text or comments between entries, are skipped.
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      pugi::xml_attribute col = e.attribute("FlPlnCmpntAttrDefColNm");
      if (!col) throw SoapFault("attribute entry without FlPlnCmpntAttrDefColNm");
      std::string name = col.value();
      auto it = defs.find(name);
      if (it == defs.end()) {
        throw SoapFault("unknown attribute column \"" + name + "\" for definition " + std::to_string(def.id));
      }
      if (values.count(name)) throw SoapFault("attribute column \"" + name + "\" given twice");
      std::string value = e.text().get();
      // Lengths are counted in bytes, and a max_length of 0 admits only empty values.
      if (int64_t(value.size()) > it->second.maxLength) {
        throw SoapFault("value of \"" + name + "\" is longer than " + std::to_string(it->second.maxLength));
      }
      // Called only for its check; the text itself is stored, not the parsed number.
      if (!value.empty() && it->second.type == "int") parseDecimal(value, "value of \"" + name + "\"");
      if (!value.empty() && it->second.type == "date" && !isDateText(value)) {
        throw SoapFault("value of \"" + name + "\" is not a date: \"" + value.substr(0, 64) + "\"");
      }
      values[name] = value;
    }
    for (const auto& kv : defs) {
      // values[] inserts an empty entry for an absent column, which the attribute insert later
      // skips, so this one lookup catches both missing and empty required values.
      if (kv.second.required && values[kv.first].empty()) {
        throw SoapFault("required attribute \"" + kv.first + "\" is missing or empty");
      }
    }
    // A host given as RecHsID must exist; an empty or absent host is accepted.
    auto host = values.find("RecHsID");
    if (host != values.end() && !host->second.empty()) {
      requireHost(db, parseDecimal(host->second, "value of \"RecHsID\""));
    }

    // The row is inserted with an empty name first because the fallback title needs the new id.
    Stmt ins(db,
             "INSERT INTO component(definition_id, parent_id, name, created, created_by)"
             " VALUES(?,?,'',datetime('now','localtime'),?)");
    ins.bind(1, def.id).bind(2, parentId).bind(3, session.accountId).run();
    newId = db.lastInsertId();
    std::string title = def.titleColumn.empty() ? std::string() : values[def.titleColumn];
    // A definition named "Folder" with no title value and new id 17 gives the name "Folder 17".
    if (title.empty()) title = def.name + " " + std::to_string(newId);
    // The same update turns the creation time's space into T, the form used for audit times.
    Stmt name(db, "UPDATE component SET name=?, created=replace(created,' ','T') WHERE id=?");
    name.bind(1, title).bind(2, newId).run();
    Stmt attr(db, "INSERT INTO component_attr(component_id, column_name, value) VALUES(?,?,?)");
    for (const auto& kv : values) {
      if (kv.second.empty()) continue;
      // One prepared statement serves every attribute and is reset before it is bound again.
      attr.reset();
      attr.bind(1, newId).bind(2, kv.first).bind(3, kv.second).run();
    }
  });
  return std::to_string(newId);
}

// Option bits: 0x01 also the component's subtree, 0x02 also its links.
std::string deleteFilePlanComponent(CallContext& ctx, const Args& args) {
  ctx.store.transact([&](Db& db) {
    ComponentRow c = requireComponent(db, args.num(0));
    int64_t option = args.num(1);
    // Values outside 0 to 3 fail; option 0 deletes one childless component that has no links.
    if (option < 0 || option > 3) throw SoapFault("unknown delete option " + args.str(1));
    // Only the named component's mask is checked, even when its subtree is deleted with it.
    if (!ctx.session->admin) requireMask(db, *ctx.session, c.id, kActDelete, "delete");
    std::vector<int64_t> ids;
    if (option & 1) {
      collectSubtree(db, c.id, ids);
    } else {
      Stmt ch(db, "SELECT 1 FROM component WHERE parent_id=? LIMIT 1");
      ch.bind(1, c.id);
      // Without option bit 1, a component with any child cannot be deleted.
      if (ch.step()) throw SoapFault("component " + std::to_string(c.id) + " has child components");
      ids.push_back(c.id);
    }
    // All checks finish before the first DELETE, so a fault here means nothing has been removed
    // yet.
    for (int64_t id : ids) {
      Stmt l(db, "SELECT 1 FROM link WHERE source_id=? OR target_id=? LIMIT 1");
      l.bind(1, id).bind(2, id);
      if (l.step() && !(option & 2)) {
        throw SoapFault("component " + std::to_string(id) + " has links");
      }
    }
    // Children first, so that no row ever points at a deleted parent.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
      // Links are deleted even when bit 2 is clear, because the check above has already shown
      // there are none.
      Stmt l(db, "DELETE FROM link WHERE source_id=? OR target_id=?");
      l.bind(1, *it).bind(2, *it).run();
      Stmt del(db, "DELETE FROM component WHERE id=?");
      del.bind(1, *it).run();
    }
  });
  return "";
}

// Arguments: source component id, and a links document whose entries each name a view and a target
// component.
std::string addTarget(CallContext& ctx, const Args& args) {
  ctx.store.transact([&](Db& db) {
    ComponentRow source = requireComponent(db, args.num(0));
    if (!ctx.session->admin) requireMask(db, *ctx.session, source.id, kActLink, "link");
    pugi::xml_document doc;
    pugi::xml_node list = parseListDocument(doc, args.str(1), "links document", false);
    int64_t hierarchy = hierarchyViewId(db);
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      int64_t viewId = attrInt(e, "FlPlnViewID", "links document");
      int64_t targetId = attrInt(e, "FlPlnCmpntID", "links document");
      requireView(db, viewId);
      // Placement in the hierarchy comes from parent ids, so that view takes no rows in the link
      // table.
      if (viewId == hierarchy) {
        throw SoapFault("view " + std::to_string(viewId) + " is the file-plan hierarchy; it takes no links");
      }
      ComponentRow target = requireComponent(db, targetId);
      if (target.id == source.id) throw SoapFault("component " + std::to_string(source.id) + " cannot link to itself");
      int64_t rel = relationshipId(db, viewId, source.definitionId, target.definitionId);
      if (!rel) {
        throw SoapFault("view " + std::to_string(viewId) + " has no relationship from definition " +
                        std::to_string(source.definitionId) + " to definition " +
                        std::to_string(target.definitionId));
      }
      // seq is one more than the largest seq in the whole table, not per view, so it orders links
      // by insertion across all views; INSERT OR IGNORE drops a row that clashes on a unique
      // constraint without a fault.
      Stmt ins(db,
               "INSERT OR IGNORE INTO link(view_id, source_id, target_id, reldef_id, seq)"
               " VALUES(?,?,?,?, (SELECT COALESCE(MAX(seq),0)+1 FROM link))");
      ins.bind(1, viewId).bind(2, source.id).bind(3, target.id).bind(4, rel).run();
    }
  });
  return "";
}

std::string getTargetList(CallContext& ctx, const Args& args) { return linkList(ctx, args, true); }
std::string getSourceList(CallContext& ctx, const Args& args) { return linkList(ctx, args, false); }

// The flag asks for the display text of the field; this server keeps one
// text per field, so it gives the same answer either way.
std::string getFilePlanComponentField(CallContext& ctx, const Args& args) {
  std::string value;
  ctx.store.read([&](Db& db) {
    ComponentRow c = requireComponent(db, args.num(0));
    // The first column whose name equals the requested field gives the value; the return leaves
    // only the lambda.
    for (const auto& col : componentColumns(db, c)) {
      if (col.first == args.str(1)) {
        value = col.second;
        return;
      }
    }
    throw SoapFault("unknown field \"" + args.str(1) + "\" of component " + args.str(0));
  });
  return value;
}

std::string getPermissionList(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    ComponentRow c = requireComponent(db, args.num(0));
    requireHost(db, args.num(1));
    int64_t defId = args.num(2);
    // A nonzero definition id must be the component's own; any fault requireDefinition raises for
    // it comes before the mismatch fault.
    if (defId != 0 && defId != c.definitionId) {
      requireDefinition(db, defId);
      throw SoapFault("definition " + args.str(2) + " is not the definition of component " + args.str(0));
    }
    // Rows come from the component that permissionOwner answers, which can differ from c.id, and
    // each item reports that owner's id.
    int64_t owner = permissionOwner(db, c.id);
    Stmt s(db,
           "SELECT group_name, group_type, policy_id, action_mask FROM permission"
           " WHERE component_id=? ORDER BY group_name");
    s.bind(1, owner);
    while (s.step()) {
      pugi::xml_node n = out.item();
      setAttr(n, "UsrGrpNm", s.text(0));
      setAttr(n, "UsrGrpTyp", s.i64(1));
      setAttr(n, "AccCtrlPlcyID", s.i64(2));
      setAttr(n, "FlPlnCmpntActnMsk", s.i64(3));
      setAttr(n, "FlPlnCmpntID", owner);
    }
  });
  return out.str();
}

// Marks each listed component as superseded at the given time. Its
// superseding record is the source of its link in the supersede view
// (made by addTarget beforehand).
std::string supercede(CallContext& ctx, const Args& args) {
  ctx.store.transact([&](Db& db) {
    pugi::xml_document doc;
    pugi::xml_node list = parseListDocument(doc, args.str(0), "supersession document", false);
    // Keeps the first 19 characters, the length of a date-time such as YYYY-MM-DDTHH:MM:SS;
    // shorter text is stored whole.
    std::string when = args.str(1).substr(0, 19);
    for (pugi::xml_node e = list.first_child(); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element) continue;
      int64_t viewId = attrInt(e, "FlPlnViewID", "supersession document");
      int64_t id = attrInt(e, "FlPlnCmpntID", "supersession document");
      // requireView faults on an unknown view before the kind is checked.
      if (requireView(db, viewId).kind != "supersede") {
        throw SoapFault("view " + std::to_string(viewId) + " is not a supersede view");
      }
      requireComponent(db, id);
      // The component must already be a link target in that view, which means it has a superseding
      // source.
      Stmt l(db, "SELECT 1 FROM link WHERE view_id=? AND target_id=? LIMIT 1");
      l.bind(1, viewId).bind(2, id);
      if (!l.step()) {
        throw SoapFault("component " + std::to_string(id) + " has no superseding record in view " +
                        std::to_string(viewId));
      }
      // The first supersession stands; a later one keeps its date.
      Stmt u(db, "UPDATE component SET superseded=? WHERE id=? AND superseded IS NULL");
      u.bind(1, when).bind(2, id).run();
    }
  });
  return "";
}

std::string getFilePlanComponentPrimaryViewId(CallContext& ctx, const Args& args) {
  int64_t view = 0;
  ctx.store.read([&](Db& db) {
    requireComponent(db, args.num(0));
    // The component check only guards the call; every component answers the hierarchy view.
    view = hierarchyViewId(db);
  });
  return std::to_string(view);
}

std::string getEffectiveUserPermissionsList(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    ComponentRow c = requireComponent(db, args.num(0));
    // One item per definition, each starting from the caller's effective mask on this component.
    int64_t mask = effectiveMask(db, *ctx.session, c.id);
    int64_t hierarchy = hierarchyViewId(db);
    bool container = requireDefinition(db, c.definitionId).kind == "container";
    Stmt s(db, "SELECT id FROM definition ORDER BY id");
    while (s.step()) {
      int64_t m = mask;
      // Placement needs a container and a hierarchy relationship.
      if (!container || !relationshipId(db, hierarchy, c.definitionId, s.i64(0))) m &= ~kActAdd;
      pugi::xml_node n = out.item();
      setAttr(n, "FlPlnCmpntDefID", s.i64(0));
      setAttr(n, "FlPlnCmpntActnMsk", m);
      setAttr(n, "FlPlnCmpntID", c.id);
    }
  });
  return out.str();
}

// Arguments: component id, view id (0 or the hierarchy view).
std::string getFullPathById(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    ComponentRow c = requireComponent(db, args.num(0));
    int64_t hierarchy = hierarchyViewId(db);
    // Any other view id faults, after requireView has had the chance to reject an unknown one.
    if (args.num(1) != 0 && args.num(1) != hierarchy) {
      requireView(db, args.num(1));
      throw SoapFault("view " + args.str(1) + " is not the file-plan hierarchy");
    }
    std::vector<ComponentRow> chain = {c};
    // Walks parent ids up to the top, capped at kMaxDepth entries so that a cycle of parents ends.
    while (chain.back().parentId != 0 && chain.size() < size_t(kMaxDepth)) {
      chain.push_back(requireComponent(db, chain.back().parentId));
    }
    std::string path;
    // Reversed so the top-level component comes first: a chain C, B, A whose top is A gives items
    // A, B, C and the path "/A/B/C".
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      path += "/" + it->name;
      pugi::xml_node n = out.item();
      setAttr(n, "FlPlnCmpntID", it->id);
      setAttr(n, "FlPlnCmpntDefID", it->definitionId);
      setAttr(n, "FlPlnCmpntNm", it->name);
    }
    // The joined path is an attribute of the list element, alongside the items.
    setAttr(out.list(), "FullPath", path);
  });
  return out.str();
}

std::string getFilePlanComponentById(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    ComponentRow c = requireComponent(db, args.num(0));
    // componentColumns supplies the name/value pairs, and each is rendered as a column.
    for (const auto& col : componentColumns(db, c)) out.column(col.first, col.second);
  });
  return out.str();
}

std::string getFilePlanComponentStructure(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    // Depth first, children by id. Component 0 is the file plan's root: the
    // answer is then every top-level component with its subtree.
    std::vector<std::pair<int64_t, int>> stack;
    if (args.num(0) == 0) {
      // Ids are pushed in descending order so the stack pops them in ascending order: children 5
      // and 7 are pushed as 7 then 5, and 5 comes out first with its whole subtree.
      Stmt top(db, "SELECT id FROM component WHERE parent_id=0 ORDER BY id DESC");
      while (top.step()) stack.emplace_back(top.i64(0), 0);
    } else {
      stack.emplace_back(requireComponent(db, args.num(0)).id, 0);
    }
    std::set<int64_t> seen;
    while (!stack.empty()) {
      auto [id, level] = stack.back();
      stack.pop_back();
      // seen drops an id reached twice and levels past kMaxDepth are dropped, so a cycle of
      // parents cannot loop.
      if (!seen.insert(id).second || level > kMaxDepth) continue;
      ComponentRow c = requireComponent(db, id);
      pugi::xml_node n = out.item();
      setAttr(n, "FlPlnCmpntID", c.id);
      setAttr(n, "FlPlnCmpntParentID", c.parentId);
      setAttr(n, "FlPlnCmpntDefID", c.definitionId);
      setAttr(n, "FlPlnCmpntNm", c.name);
      setAttr(n, "Lvl", level);
      Stmt s(db, "SELECT id FROM component WHERE parent_id=? ORDER BY id DESC");
      s.bind(1, id);
      while (s.step()) stack.emplace_back(s.i64(0), level + 1);
    }
  });
  return out.str();
}

// Arguments: a definition id as text, a text to classify. Answers the
// containers that may hold that definition and whose name occurs in the
// text (ignoring case).
std::string getAutoClassifyString(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    DefinitionRow def = requireDefinition(db, parseDecimal(args.str(0), "definition id"));
    std::string text = lower(args.str(1));
    int64_t hierarchy = hierarchyViewId(db);
    // Candidates are components whose definition has a hierarchy relationship to the given
    // definition, so they may hold it.
    Stmt s(db,
           "SELECT c.id, c.name FROM component c JOIN reldef r ON r.view_id=? AND"
           " r.source_def=c.definition_id AND r.target_def=? ORDER BY c.id");
    s.bind(1, hierarchy).bind(2, def.id);
    while (s.step()) {
      std::string name = s.text(1);
      // Empty names are skipped because find of an empty string always matches at position 0.
      if (name.empty() || text.find(lower(name)) == std::string::npos) continue;
      pugi::xml_node n = out.item();
      setAttr(n, "FlPlnCmpntID", s.i64(0));
      setAttr(n, "FlPlnCmpntNm", name);
    }
  });
  return out.str();
}

// Arguments: change number to start after, paging start and count.
std::string getFilePlanComponentsWithChangedPermissions(CallContext& ctx, const Args& args) {
  ListBuilder out;
  ctx.store.read([&](Db& db) {
    Page p = page(args, 1);
    // Each component appears once, with the highest change number among its permissions, and only
    // when that number exceeds the first argument.
    Stmt s(db,
           "SELECT component_id, MAX(changed_seq) FROM permission GROUP BY component_id"
           " HAVING MAX(changed_seq) > ? ORDER BY component_id");
    s.bind(1, args.num(0));
    while (s.step()) {
      // Paging applies after the SQL filter, so start counts only rows already past the change
      // number.
      if (!p.take()) continue;
      pugi::xml_node n = out.item();
      setAttr(n, "FlPlnCmpntID", s.i64(0));
      setAttr(n, "PrmChgSeq", s.i64(1));
    }
  });
  return out.str();
}

}  // namespace hollin
