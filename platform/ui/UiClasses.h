#pragma once
// Registers the forms' and controls' classes with their published properties, so that forms load
// from their form resources. Safe to call more than once; TForm's constructor calls it.
namespace pck {
void RegisterUiClasses();
}
