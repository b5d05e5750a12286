/*
 * Converts a records-server permission-list XML answer into content-management access-control
 * entries and brings entry lists into one canonical form. addPermissionList parses with pugixml,
 * drops groups qualified with another library server, maps the everyone group to an everyone entry
 * and each action mask to rights through rightsOfMask. normalized then merges entries per kind and
 * case-folded principal, drops those without rights and always returns at least one entry. Several
 * lists can be appended to one vector and normalized once, as ReEvaluate does.
 */
#include "platform/qelsss/internal/permission_mapping.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <pugixml.hpp>

namespace qelsss {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool sameNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

}  // namespace

// Only bits 0x08, 0x04, 0x20 and 0x80 map to rights; all others are ignored. For example, 0x8C
// gives read, edit and control.
long rightsOfMask(long mask) {
  long rights = 0;
  if (mask & 0x08) rights |= GX_RIGHT_READ;     // read
  if (mask & 0x04) rights |= GX_RIGHT_EDIT;     // edit
  if (mask & 0x20) rights |= GX_RIGHT_DELETE;   // delete
  if (mask & 0x80) rights |= GX_RIGHT_CONTROL;  // control access
  return rights;
}

// Entries are collected in found and appended only at the end, so a malformed item leaves entries
// unchanged when false is returned.
bool addPermissionList(const std::string& xml, const std::string& libServer, std::vector<GxAclEntryDVX>& entries) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return false;
  pugi::xml_node list = doc.first_child();
  if (list.type() != pugi::node_element) return false;
  std::vector<GxAclEntryDVX> found;
  for (pugi::xml_node item = list.first_child(); item; item = item.next_sibling()) {
    if (item.type() != pugi::node_element) continue;
    pugi::xml_attribute name = item.attribute("UsrGrpNm");
    pugi::xml_attribute mask = item.attribute("FlPlnCmpntActnMsk");
    if (!name || !mask) return false;
    std::string group = name.value();
    // For libServer "qellib", "QELLIB::@%@::Finance" becomes "Finance" because the server part is
    // compared without case. An unqualified name is kept as it is.
    const size_t q = group.find(kQualifier);
    if (q != std::string::npos) {
      if (!sameNoCase(group.substr(0, q), libServer)) continue;  // another library server's group
      group = group.substr(q + std::strlen(kQualifier));
    }
    // An empty group name, as in "QELLIB::@%@::", gives no entry.
    if (group.empty()) continue;
    GxAclEntryDVX e;
    if (sameNoCase(group, kEveryoneGroup)) {
      e.kind = GX_ACL_EVERYONE;
    } else {
      e.kind = GX_ACL_GROUP;
      e.principal = group;
    }
    e.rights = rightsOfMask(std::atol(mask.value()));  // atol: leading digits, 0 without
    found.push_back(e);
  }
  entries.insert(entries.end(), found.begin(), found.end());
  return true;
}

std::vector<GxAclEntryDVX> normalized(const std::vector<GxAclEntryDVX>& entries) {
  std::map<std::pair<int, std::string>, GxAclEntryDVX> merged;
  for (const GxAclEntryDVX& e : entries) {
    // The key lower-cases the principal and ignores it for everyone entries, so "Fin" and "FIN"
    // merge. The first spelling seen is the one kept.
    auto key = std::make_pair(static_cast<int>(e.kind), lower(e.kind == GX_ACL_EVERYONE ? "" : e.principal));
    auto it = merged.find(key);
    if (it == merged.end()) {
      GxAclEntryDVX n = e;
      if (n.kind == GX_ACL_EVERYONE) n.principal.clear();
      merged.emplace(key, n);
    } else {
      it->second.rights |= e.rights;
    }
  }
  std::vector<GxAclEntryDVX> out;
  for (const auto& [key, e] : merged)
    if (e.rights != 0) out.push_back(e);
  // When every entry had zero rights, or there were none, a single everyone entry with no rights
  // is returned.
  if (out.empty()) out.push_back(GxAclEntryDVX{GX_ACL_EVERYONE, "", 0});
  return out;
}

}  // namespace qelsss
