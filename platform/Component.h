#pragma once
// TComponent: the base of every component. A component may have an owner, which destroys it; it has a
// name, a state (loading, reading, designing, destroying), a hook to define binary properties for form
// streaming, and Loaded, called once a form resource has been read into it.
#include <cstdint>
#include <string>
#include <vector>

namespace pck {

class TFiler;

enum TComponentStateFlag : uint32_t {
    csLoading = 0x01,
    csReading = 0x02,
    csDesigning = 0x04,
    csDestroying = 0x08,
};

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // The owned component with this name (case-insensitive), or null.
    TComponent* FindComponent(const std::string& name) const;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    uint32_t ComponentState() const { return state_; }
    bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
    void SetState(TComponentStateFlag flag) { state_ |= flag; }
    void ClearState(TComponentStateFlag flag) { state_ &= ~static_cast<uint32_t>(flag); }

    // Declares the binary properties that form streaming reads and writes for this component.
    virtual void DefineProperties(TFiler& filer);
    // Called after the component's properties were read from a form resource; clears csLoading.
    virtual void Loaded();
    // The class name under which form streaming knows the component.
    virtual std::string ClassName() const { return "TComponent"; }

    // Takes or gives up ownership of a component.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    uint32_t state_ = 0;
};

}  // namespace pck
