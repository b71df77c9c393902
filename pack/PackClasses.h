#pragma once
// The package engines as forms place them.
namespace pck {

// Registers TCustomPack and TPackLz with the class registry (once; later calls do nothing): their
// PathOption, CompressMode and OnProgress as form streams carry them. Call it before reading a form
// that holds a package engine.
void RegisterPackComponents();

}  // namespace pck
