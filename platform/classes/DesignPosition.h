#pragma once
// The design position of a component ("Left" and "Top") as form streams carry it. Every component has
// one, so the reader and the writer declare it themselves before a component's own DefineProperties;
// keeping it out of TComponent lets code that only uses components link without form streaming.
namespace pck {

class TComponent;
class TFiler;

void DefineDesignPosition(TFiler& filer, TComponent& component);

}  // namespace pck
