/*
 * Gives the callback-based LZH entry points one compiled body each by instantiating the LzhCodec.h
 * templates with std::function references.
 */
#include "compress/LzhCodec.h"

namespace pck {

void LzhEncode(const TLzhIOProc& Reader, const TLzhIOProc& Writer) {
    LzhEncode<const TLzhIOProc&, const TLzhIOProc&>(Reader, Writer);
}

void LzhDecode(int32_t Size, const TLzhIOProc& Reader, const TLzhIOProc& Writer) {
    LzhDecode<const TLzhIOProc&, const TLzhIOProc&>(Size, Reader, Writer);
}

}  // namespace pck
