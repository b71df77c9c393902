#include "product/QVL2000.h"

#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/registry/Registry.h"

namespace {

// The path of this very library, as the loader mapped it.
std::string OwnPath() { return pck::GetModuleFileName(reinterpret_cast<const void*>(&DllRegisterServer)); }

}  // namespace

extern "C" {

int32_t QVL_STDCALL DllRegisterServer() {
    // Nothing may escape across the C boundary: a registry failure is a failure code.
    try {
        std::string path = OwnPath();
        pck::TRegistry registry(pck::KEY_ALL_ACCESS);
        registry.SetRootKey(pck::HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(QvlProductKey, true)) return QVL_SELFREG_E_CLASS;
        registry.WriteString("Version", QvlVersion());
        registry.WriteString("InstallDir", pck::ExtractFileDir(path));
        registry.WriteString("Library", path);
        registry.CloseKey();
        return QVL_S_OK;
    } catch (...) {
        return QVL_SELFREG_E_CLASS;
    }
}

int32_t QVL_STDCALL DllUnregisterServer() {
    try {
        pck::TRegistry registry(pck::KEY_ALL_ACCESS);
        registry.SetRootKey(pck::HKEY_LOCAL_MACHINE);
        if (registry.KeyExists(QvlProductKey)) registry.DeleteKey(QvlProductKey);
        return QVL_S_OK;
    } catch (...) {
        return QVL_E_FAIL;
    }
}

const char* QvlVersion() { return "1.0"; }

}  // extern "C"
