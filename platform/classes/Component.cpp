/*
 * Keeps the ownership tree of components: constructing a component with an owner adds it to the
 * owner's list, and destroying the owner destroys everything on that list.
 */
#include "platform/classes/Component.h"

#include <algorithm>

#include "platform/os/TextCompare.h"

namespace pck {

TComponent::TComponent(TComponent* owner) {
    if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    // The flag is set before any owned component is destroyed, so they can see that their owner is
    // going away.
    SetState(csDestroying);
    // Owned components are destroyed last first; each removes itself from this list.
    while (!components_.empty()) delete components_.back();
    if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // An empty name never matches, so unnamed components cannot be found by name.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

void TComponent::DefineProperties(TFiler&) {}

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
    // Asked on behalf of any root other than itself, a component reports no children.
    if (root != this) return;
    for (TComponent* c : components_)
        if (!c->GetParentComponent()) proc(c);
}

void TComponent::Loaded() { ClearState(csLoading); }

void TComponent::InsertComponent(TComponent* component) {
    // A component already owned here stays where it is; one owned elsewhere first leaves its old
    // owner.
    if (!component || component->owner_ == this) return;
    if (component->owner_) component->owner_->RemoveComponent(component);
    components_.push_back(component);
    component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(components_.begin(), components_.end(), component);
    // A component that is not on the list is ignored.
    if (it != components_.end()) {
        components_.erase(it);
        component->owner_ = nullptr;
    }
}

}  // namespace pck
