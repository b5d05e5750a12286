// GxDDO: an item object in memory (its data items, properties and
// transaction snapshot). Reading and writing rows is in gx_ddo_rows.cc,
// content parts in gx_lob_dvx.cc.
#include "platform/gx/gx_ddo.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/gx/gx_defs_dvx.h"
#include "platform/gx/internal/datastore_impl.h"
#include "platform/gx/internal/fault_point.h"
#include "platform/gx/internal/gx_throw.h"

using namespace gx_internal;

// ---- item state -----------------------------------------------------------

GxDDOImpl::~GxDDOImpl() { freeContent(); }

// Deletes every component collection and the parts collection. Clearing the vector and nulling the
// pointer lets a later call, such as the one from the destructor after makeEmptyContent, run
// without deleting anything twice.
void GxDDOImpl::freeContent() {
  for (gxCollection* c : comps) delete c;
  comps.clear();
  delete parts;
  parts = nullptr;
}

// Frees any existing content first so a rebuild does not leak. Only root types get content: one
// empty collection per component plus one parts collection. Non-root or untyped items keep none,
// which matches layoutOf giving them no component or parts data items.
void GxDDOImpl::makeEmptyContent() {
  freeContent();
  if (!type || !type->isRoot()) return;
  comps.resize(type->components.size());
  for (auto& c : comps) c = new gxCollection;
  parts = new gxCollection;
}

namespace gx_internal {

// A content part may be bound without a type. Every other item needs both a datastore and a type,
// or this throws.
void requireBound(const GxDDOImpl* i) {
  if (!i->ds || (!i->type && !i->isPart)) GX_THROW(GX_EXC_BAD_ARGUMENT, "item object is not bound to a datastore");
}

// Each attribute slot starts empty, so every attribute reads as null until set. The caller owns
// the returned object.
GxDDO* newItem(GxDatastoreDVX* ds, const TypeRef& type) {
  GxDDO* d = new GxDDO;
  GxDDOImpl* i = ddoImpl(d);
  i->ds = ds;
  i->type = type;
  i->values.assign(type->attrs.size(), std::nullopt);
  i->makeEmptyContent();
  return d;
}

// A negative snapSerial means no snapshot is pending. If the snapshot's transaction was rolled
// back, id, version and stored go back to their snapshot values. If the datastore is no longer
// inside that same transaction, the snapshot is dropped as committed. Example: a snapshot taken in
// serial 5 while the datastore is now in serial 6 is discarded without restoring.
void syncWithTransactions(GxDDOImpl& d) {
  if (d.snapSerial < 0 || !d.ds) return;
  GxDatastoreDVXImpl* ds = dsImpl(d.ds);
  if (ds->rolledBack.count(d.snapSerial)) {
    d.id = d.snapId;
    d.version = d.snapVersion;
    d.stored = d.snapStored;
    d.snapSerial = -1;
  } else if (!(ds->inTxn && ds->serial == d.snapSerial)) {
    d.snapSerial = -1;  // committed
  }
}

// Records the state only on the first write of a transaction, so a rollback returns to the values
// from before the transaction rather than before the latest write. Outside a transaction nothing
// is recorded. d.ds must be set.
void noteWrite(GxDDOImpl& d) {
  GxDatastoreDVXImpl* ds = dsImpl(d.ds);
  if (!ds->inTxn || d.snapSerial == ds->serial) return;
  d.snapSerial = ds->serial;
  d.snapId = d.id;
  d.snapVersion = d.version;
  d.snapStored = d.stored;
}

}  // namespace gx_internal

// ---- GxDDO ------------------------------------------------------------------

namespace {

// Data item layout of an item: attributes, components (roots), "GxParts" (roots).
struct Layout {
  size_t attrs = 0, comps = 0, parts = 0;
  size_t count() const { return attrs + comps + parts; }
};

// Data ids run attributes first, then components, then one "GxParts" entry for roots. Example: a
// root type with 3 attributes and 2 components gives ids 1..3 attributes, 4..5 components, 6
// parts, count 6.
Layout layoutOf(const GxDDOImpl* i) {
  Layout l;
  if (!i->type) return l;
  l.attrs = i->type->attrs.size();
  if (i->type->isRoot()) {
    l.comps = i->type->components.size();
    l.parts = 1;
  }
  return l;
}

// Data ids are 1-based, so 0 is always rejected.
void checkDataId(const GxDDOImpl* i, unsigned short id) {
  requireBound(i);
  if (id < 1 || id > layoutOf(i).count())
    GX_THROW(GX_EXC_BAD_ARGUMENT, "data id " + std::to_string(id) + " out of range 1.." +
                                      std::to_string(layoutOf(i).count()));
}

// Loads children and parts of a query result on first use.
void ensureContent(GxDDOImpl* i) {
  // Content is read from the datastore only when first needed, and only while connected.
  if (i->contentLoaded) return;
  GxDatastoreDVXImpl* ds = dsImpl(i->ds);
  ds->requireConnected();
  loadContent(*ds, *i);
}

// Accepts an optional sign followed by 1 to 18 digits. Capping at 18 digits keeps every accepted
// value inside long long for stoll. Empty text or a bare sign fails. Example: "+007" passes and is
// later stored as "7".
bool isDecimal(const std::string& s) {
  size_t k = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (k == s.size() || s.size() - k > 18) return false;
  for (; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  return true;
}

// The stored text of `v` for attribute `a`, after checks.
std::optional<std::string> attrValue(const AttrDef& a, const GxAny& v) {
  switch (v.kind()) {
    case GxAny::kNull:
      if (!a.nullable) GX_THROW(GX_EXC_NULL_NOT_ALLOWED, "attribute '" + a.name + "' may not be null");
      return std::nullopt;
    case GxAny::kLong:
      return std::to_string(v.asLong());
    case GxAny::kString: {
      std::string s = v.asString().str();
      if (a.integer) {
        if (!isDecimal(s)) GX_THROW(GX_EXC_BAD_VALUE, "attribute '" + a.name + "' takes an integer, not '" + s + "'");
        return std::to_string(std::stoll(s));
      }
      if (a.maxLength > 0 && static_cast<long>(s.size()) > a.maxLength)
        GX_THROW(GX_EXC_BAD_VALUE, "value of " + std::to_string(s.size()) + " bytes is longer than attribute '" +
                                       a.name + "' allows (" + std::to_string(a.maxLength) + ")");
      return s;
    }
    default:
      GX_THROW(GX_EXC_BAD_VALUE, "attribute '" + a.name + "' takes a text or an integer");
  }
}

}  // namespace

GxDDO::GxDDO() : impl_(new GxDDOImpl) {}

GxDDO::GxDDO(const GxDDO& other) : gxDataObjectBase(other), impl_(new GxDDOImpl(*other.impl_)) {
  // Elements that are item objects are deep-cloned, and non-object values are copied. Objects of
  // any other class are left out of the copy.
  auto cloneColl = [](const gxCollection* src) {
    gxCollection* c = new gxCollection;
    for (long k = 0; src && k < src->count(); ++k) {
      GxAny a = src->elementAt(k);
      GxDDO* d = a.kind() == GxAny::kObject ? dynamic_cast<GxDDO*>(a.asObject()) : nullptr;
      if (d)
        c->addElement(GxAny(static_cast<gxDataObjectBase*>(d->clone())));
      else if (a.kind() != GxAny::kObject)
        c->addElement(a);
    }
    return c;
  };
  for (gxCollection* c : other.impl_->comps) impl_->comps.push_back(cloneColl(c));
  if (other.impl_->parts) impl_->parts = cloneColl(other.impl_->parts);
}

// Copy-and-swap: if copying throws, this object is unchanged. Otherwise the old state is freed
// when the local copy is destroyed.
GxDDO& GxDDO::operator=(const GxDDO& other) {
  if (this == &other) return *this;
  GxDDO copy(other);
  std::swap(impl_, copy.impl_);
  return *this;
}

GxDDO::~GxDDO() { delete impl_; }

GxDDO* GxDDO::clone() const { return new GxDDO(*this); }

GxString GxDDO::getObjectType() const {
  requireBound(impl_);
  // Content parts report the fixed type name "DVXBASE".
  return GxString(impl_->isPart ? std::string("DVXBASE") : impl_->type->name);
}

unsigned short GxDDO::dataCount() const {
  requireBound(impl_);
  return static_cast<unsigned short>(layoutOf(impl_).count());
}

GxString GxDDO::getDataName(unsigned short data) const {
  checkDataId(impl_, data);
  Layout l = layoutOf(impl_);
  size_t k = data - 1u;
  if (k < l.attrs) return GxString(impl_->type->attrs[k].name);
  k -= l.attrs;
  if (k < l.comps) return GxString(impl_->type->components[k].first);
  return GxString("GxParts");
}

// Linear search by name. It returns 0 when nothing matches, which is never a valid id.
unsigned short GxDDO::dataId(const GxString& name) const {
  requireBound(impl_);
  Layout l = layoutOf(impl_);
  for (unsigned short d = 1; d <= l.count(); ++d)
    if (getDataName(d) == name) return d;
  return 0;
}

// An empty namespace searches all data items, "ATTR" searches attributes only, and any other
// namespace finds nothing.
unsigned short GxDDO::dataId(const GxString& nameSpace, const GxString& name) const {
  if (nameSpace.isEmpty()) return dataId(name);
  if (nameSpace != "ATTR") return 0;
  requireBound(impl_);
  if (!impl_->type) return 0;
  int i = impl_->type->attrIndex(name.str());
  return i < 0 ? 0 : static_cast<unsigned short>(i + 1);
}

// Attributes are decoded from their stored text, integers through stol. Reading an attribute never
// loads content. Component and parts collections are returned as pointers still owned by this
// item.
GxAny GxDDO::getData(unsigned short id) const {
  checkDataId(impl_, id);
  Layout l = layoutOf(impl_);
  size_t k = id - 1u;
  if (k < l.attrs) {
    const auto& v = impl_->values[k];
    if (!v) return GxAny();
    if (impl_->type->attrs[k].integer) return GxAny(std::stol(*v));
    return GxAny(GxString(*v));
  }
  ensureContent(impl_);
  k -= l.attrs;
  if (k < l.comps) return GxAny(impl_->comps[k]);
  return GxAny(impl_->parts);
}

// Only attributes can be null; collection data items never are.
bool GxDDO::isNull(unsigned short id) const {
  checkDataId(impl_, id);
  size_t k = id - 1u;
  return k < layoutOf(impl_).attrs ? !impl_->values[k].has_value() : false;
}

// attrValue validates before assignment, so a rejected value leaves the old one in place. For
// collections the elements are moved: each is detached from the given collection into this item's
// own, and the source is emptied. Passing the item's own collection returns early, so it is not
// cleared and then read.
void GxDDO::setData(unsigned short id, const GxAny& value) {
  faultPoint(GxFaultOp::kSetData);
  checkDataId(impl_, id);
  Layout l = layoutOf(impl_);
  size_t k = id - 1u;
  if (k < l.attrs) {
    impl_->values[k] = attrValue(impl_->type->attrs[k], value);
    return;
  }
  if (value.kind() != GxAny::kCollection)
    GX_THROW(GX_EXC_BAD_VALUE, "data item '" + getDataName(id).str() + "' takes a collection");
  ensureContent(impl_);
  gxCollection* mine = (k - l.attrs < l.comps) ? impl_->comps[k - l.attrs] : impl_->parts;
  gxCollection* theirs = value.asCollection();
  if (theirs == mine) return;
  mine->removeAll();
  for (long i = 0; i < theirs->count(); ++i) {
    gxDataObjectBase* o = theirs->detach(i);
    if (o) mine->addElement(GxAny(o));
  }
  theirs->removeAll();
}

// On a component or parts data item this throws, because an empty GxAny is not a collection.
void GxDDO::setNull(unsigned short id) { setData(id, GxAny()); }

namespace {
// The order of these names fixes the property numbers used in the switch in getProperty.
const char* const kPropNames[] = {"ItemType", "ItemId", "PID", "Version", "CheckedOutBy", "Classification"};
const char* const kAttrPropNames[] = {"type", "valueType", "length", "nullable"};
}  // namespace

unsigned short GxDDO::propertyCount() const {
  requireBound(impl_);
  return 6;
}

GxString GxDDO::getPropertyName(unsigned short property) const {
  requireBound(impl_);
  if (property < 1 || property > 6) GX_THROW(GX_EXC_BAD_ARGUMENT, "property " + std::to_string(property) + " out of range 1..6");
  return GxString(kPropNames[property - 1]);
}

// getPropertyName is called first for its range check. The transaction sync runs before any value
// is read, so a rollback's restored id, version and stored flag are visible. ItemId and PID are
// null until stored, and PID is also null for content parts.
GxAny GxDDO::getProperty(unsigned short property) const {
  GxString name = getPropertyName(property);
  syncWithTransactions(*impl_);
  switch (property) {
    case 1: return GxAny(getObjectType());
    case 2: return impl_->stored ? GxAny(GxString(std::to_string(impl_->id))) : GxAny();
    case 3: return impl_->stored && !impl_->isPart ? GxAny(getPidString()) : GxAny();
    case 4: return GxAny(static_cast<long>(impl_->version));
    case 5: return impl_->checkedOutBy.empty() ? GxAny() : GxAny(GxString(impl_->checkedOutBy));
    default: return GxAny(static_cast<long>(impl_->type ? impl_->type->classification : 0));
  }
}

// Attributes have four data properties. Components and parts have only one, their kind.
unsigned short GxDDO::dataPropertyCount(unsigned short data) const {
  checkDataId(impl_, data);
  return (data - 1u) < layoutOf(impl_).attrs ? 4 : 1;
}

GxString GxDDO::getDataPropertyName(unsigned short data, unsigned short property) const {
  unsigned short n = dataPropertyCount(data);
  if (property < 1 || property > n)
    GX_THROW(GX_EXC_BAD_ARGUMENT, "data property " + std::to_string(property) + " out of range 1.." + std::to_string(n));
  return GxString(kAttrPropNames[property - 1]);
}

// The name lookup is used only to validate the range. For collection data items only property 1
// can get this far, and it returns the component or parts kind.
GxAny GxDDO::getDataProperty(unsigned short data, unsigned short property) const {
  getDataPropertyName(data, property);
  Layout l = layoutOf(impl_);
  size_t k = data - 1u;
  if (k >= l.attrs) return GxAny(static_cast<long>(k - l.attrs < l.comps ? GX_DATA_COMPONENT : GX_DATA_PARTS));
  const AttrDef& a = impl_->type->attrs[k];
  switch (property) {
    case 1: return GxAny(static_cast<long>(GX_DATA_ATTRIBUTE));
    case 2: return GxAny(a.integer ? "INTEGER" : "STRING");
    // Integers report length 0, and a text attribute of length 0 has no limit.
    case 3: return GxAny(a.integer ? 0L : a.maxLength);
    default: return GxAny(a.nullable ? 1L : 0L);
  }
}

// Format is "PID:" + server + ":" + type pid name + ":" + id. Example: id 42 ends in ":42". Values
// are synced with transactions first, so an item whose storing was rolled back throws as not
// stored.
GxString GxDDO::getPidString() const {
  faultPoint(GxFaultOp::kGetPidString);
  requireBound(impl_);
  syncWithTransactions(*impl_);
  if (impl_->isPart) GX_THROW(GX_EXC_CONTENT, "a content part has no persistent identifier");
  if (!impl_->stored) GX_THROW(GX_EXC_NOT_STORED, "item is not stored yet");
  return GxString("PID:" + dsImpl(impl_->ds)->server + ":" + impl_->type->pidName() + ":" +
                  std::to_string(impl_->id));
}

GxString GxDDO::getItemId() const {
  faultPoint(GxFaultOp::kGetItemId);
  requireBound(impl_);
  syncWithTransactions(*impl_);
  if (impl_->isPart) GX_THROW(GX_EXC_CONTENT, "a content part has no item id");
  if (!impl_->stored) GX_THROW(GX_EXC_NOT_STORED, "item is not stored yet");
  return GxString(std::to_string(impl_->id));
}

// Syncs first so a rolled-back store reads as not stored.
bool GxDDO::isStored() const {
  syncWithTransactions(*impl_);
  return impl_->stored;
}

GxDatastoreDVX* GxDDO::getDatastore() const { return impl_->ds; }
