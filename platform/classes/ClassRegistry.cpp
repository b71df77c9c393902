/*
 * Converts form values to and from the typed helpers' C++ types and keeps the per-class tables
 * that form streaming consults. A TClassInfo holds its own properties, methods and fields in
 * registration order, and every lookup climbs the parent pointers, so the first class on the way
 * up that knows a name wins. TClassRegistry is the one map of class names to heap-held TClassInfo
 * entries, ordered case-insensitively, so the parent pointers stay valid as classes are added. A
 * parent must be registered before its subclasses.
 */
#include "platform/classes/ClassRegistry.h"

#include "platform/os/TextCompare.h"

namespace pck {

namespace {

// Names of classes, properties, methods and fields all match case-insensitively.
bool SameName(const std::string& a, const std::string& b) { return SameText(a, b); }

// Returns the first entry with the name, or null.
template <class Info>
const Info* FindIn(const std::vector<Info>& list, const std::string& name) {
    for (const Info& info : list)
        if (SameName(info.Name, name)) return &info;
    return nullptr;
}

// A repeated name overwrites the entry in place, so it keeps its first position in the list, the
// order WritableProperties reports.
template <class Info>
void AddOrReplace(std::vector<Info>& list, Info info) {
    for (Info& existing : list)
        if (SameName(existing.Name, info.Name)) {
            existing = std::move(info);
            return;
        }
    list.push_back(std::move(info));
}

}  // namespace

// --- value conversions -----------------------------------------------------------------------------

template <> bool FromValue<bool>(const TValue& v) { return v.AsBool(); }
template <> TValue ToValue<bool>(const bool& v) { return TValue::MakeBool(v); }
template <> int32_t FromValue<int32_t>(const TValue& v) { return v.AsInt32(); }
template <> TValue ToValue<int32_t>(const int32_t& v) { return TValue::MakeInt(v); }
template <> int64_t FromValue<int64_t>(const TValue& v) { return v.AsInt(); }
template <> TValue ToValue<int64_t>(const int64_t& v) { return TValue::MakeInt(v); }
template <> double FromValue<double>(const TValue& v) { return v.AsFloat(); }
template <> TValue ToValue<double>(const double& v) { return TValue::MakeFloat(v); }
template <> std::string FromValue<std::string>(const TValue& v) { return v.AsString(); }
template <> TValue ToValue<std::string>(const std::string& v) { return TValue::MakeString(v); }
template <> TIdent FromValue<TIdent>(const TValue& v) { return TIdent{v.AsIdent()}; }
template <> TValue ToValue<TIdent>(const TIdent& v) { return TValue::MakeIdent(v.Name); }
template <> TIdentSet FromValue<TIdentSet>(const TValue& v) { return TIdentSet{v.AsSet()}; }
template <> TValue ToValue<TIdentSet>(const TIdentSet& v) { return TValue::MakeSet(v.Names); }
template <> TBytes FromValue<TBytes>(const TValue& v) { return TBytes{v.AsBinary()}; }
template <> TValue ToValue<TBytes>(const TBytes& v) { return TValue::MakeBinary(v.Data); }
template <> std::vector<std::string> FromValue<std::vector<std::string>>(const TValue& v) { return v.AsStringList(); }
// A list of strings becomes a list of string values, one per line.
template <> TValue ToValue<std::vector<std::string>>(const std::vector<std::string>& v) {
    std::vector<TValue> items;
    items.reserve(v.size());
    for (const std::string& line : v) items.push_back(TValue::MakeString(line));
    return TValue::MakeList(std::move(items));
}
// TValue passes through unchanged, leaving all checking to the property's setter.
template <> TValue FromValue<TValue>(const TValue& v) { return v; }
template <> TValue ToValue<TValue>(const TValue& v) { return v; }

// --- TClassInfo -------------------------------------------------------------------------------------

bool TClassInfo::InheritsFrom(const std::string& className) const {
    // Starts at this class itself, so a class inherits from its own name.
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (SameName(c->name_, className)) return true;
    return false;
}

TComponent* TClassInfo::Create(TComponent* owner) const {
    // A class registered without a factory, such as a form used only as a root, cannot be created.
    if (!factory_) throw EClassNotFound("Class " + name_ + " cannot be created from a form stream");
    return factory_(owner);
}

// Returns this entry so that registrations can be chained.
TClassInfo& TClassInfo::AddProperty(TPropInfo info) {
    AddOrReplace(properties_, std::move(info));
    return *this;
}

TClassInfo& TClassInfo::AddMethod(TMethodInfo info) {
    AddOrReplace(methods_, std::move(info));
    return *this;
}

TClassInfo& TClassInfo::AddField(TFieldInfo info) {
    AddOrReplace(fields_, std::move(info));
    return *this;
}

// Walking from the subclass up, the first match wins, which is how a subclass hides an ancestor's
// property.
const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (const TPropInfo* p = FindIn(c->properties_, name)) return p;
    return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(const std::string& name) const {
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (const TMethodInfo* m = FindIn(c->methods_, name)) return m;
    return nullptr;
}

const TFieldInfo* TClassInfo::FindField(const std::string& name) const {
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (const TFieldInfo* f = FindIn(c->fields_, name)) return f;
    return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::WritableProperties() const {
    std::vector<const TClassInfo*> chain;
    // Inserting at the front orders the chain from the topmost ancestor down to this class.
    for (const TClassInfo* c = this; c; c = c->parent_) chain.insert(chain.begin(), c);
    std::vector<const TPropInfo*> result;
    for (const TClassInfo* c : chain)
        for (const TPropInfo& p : c->properties_) {
            // For example, if TControl registers Caption with a getter and TButton registers it
            // again, Caption is listed once, at TControl's place, but as TButton's definition.
            bool seen = false;
            for (const TPropInfo* r : result)
                if (SameName(r->Name, p.Name)) seen = true;
            // The visible definition is the most derived one.
            const TPropInfo* visible = FindProperty(p.Name);
            // A property whose most derived definition lacks a getter, such as any event property,
            // is left out even if an ancestor's has one.
            if (!seen && visible && visible->Get) result.push_back(visible);
        }
    return result;
}

// --- TClassRegistry ---------------------------------------------------------------------------------

bool TClassRegistry::Less::operator()(const std::string& a, const std::string& b) const {
    // Keys that differ only in case compare equal, so the map holds one entry per name regardless
    // of case.
    return CompareText(a, b) < 0;
}

TClassRegistry& TClassRegistry::Instance() {
    // Built on first use, so that registrations from static initialisers of any unit find it ready,
    // TComponent included.
    static TClassRegistry* registry = [] {
        // The registry is held by pointer and never deleted, so it stays reachable while static
        // objects are destroyed.
        auto* r = new TClassRegistry;
        r->Register("TComponent", "", [](TComponent* owner) -> TComponent* { return new TComponent(owner); });
        return r;
    }();
    return *registry;
}

TClassInfo& TClassRegistry::Register(const std::string& className, const std::string& parentName,
                                     TComponentFactory factory) {
    auto it = classes_.find(className);
    // An existing entry is returned as it is, and the parent and factory given this time are
    // ignored.
    if (it != classes_.end()) return *it->second;
    const TClassInfo* parent = nullptr;
    if (!parentName.empty()) {
        parent = Find(parentName);
        // A parent name that is not registered yet is an error, so parents must be registered
        // first.
        if (!parent) throw EClassNotFound("Class " + parentName + " not found (parent of " + className + ")");
    }
    auto info = std::make_unique<TClassInfo>(className, parent, std::move(factory));
    // The reference is taken before the move; the entry stays at the same address because the map
    // holds it through a unique_ptr.
    TClassInfo& ref = *info;
    classes_.emplace(className, std::move(info));
    return ref;
}

const TClassInfo* TClassRegistry::Find(const std::string& className) const {
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : it->second.get();
}

TClassInfo* TClassRegistry::FindMutable(const std::string& className) {
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : it->second.get();
}

const TClassInfo& TClassRegistry::Get(const std::string& className) const {
    const TClassInfo* info = Find(className);
    if (!info) throw EClassNotFound("Class " + className + " not found");
    return *info;
}

TClassInfo& RegisterClass(const std::string& className, const std::string& parentName, TComponentFactory factory) {
    return TClassRegistry::Instance().Register(className, parentName, std::move(factory));
}

const TClassInfo* FindClass(const std::string& className) { return TClassRegistry::Instance().Find(className); }

// Get raises EClassNotFound if the entry were missing, but Instance registers TComponent before
// returning.
const TClassInfo& ComponentClassInfo() { return TClassRegistry::Instance().Get("TComponent"); }

}  // namespace pck
