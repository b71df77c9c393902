/*
 * Works out how large volumes must be and how much of an entry's data the open volume takes.
 */
#include "pack/VolumePlan.h"

#include <algorithm>

#include "pack/PackFormat.h"

namespace pck {

int64_t RecordRunLength(const std::vector<TPackItem>& List, size_t Index) {
    int64_t length = 0;
    for (; Index < List.size(); ++Index) {
        length += PackRecordLength(List[Index].Name.size());
        if (List[Index].Size > 0) break;
    }
    return length;
}

int64_t SmallestVolumeSize(const std::vector<TPackItem>& List, uint16_t HeaderSize) {
    int64_t need = PackFirstHeaderSize + HeaderSize + RecordRunLength(List, 0);
    // A later volume needs its header, one data byte, and the run of records that starts there.
    for (size_t i = 1; i < List.size(); ++i) need = std::max(need, PackVolumeHeaderSize + 1 + RecordRunLength(List, i));
    return need;
}

TVolumeChunk PlanChunk(int64_t Remaining, int64_t Room, int64_t FollowingRun, bool Last) {
    // With Remaining 10, Room 8, FollowingRun 5 and not Last, 15 > 8, so min(9, 8) = 8 bytes go
    // in, the volume is cut, and 2 bytes are left.
    if (Last ? Remaining > Room : Remaining + FollowingRun > Room) return {std::min(Remaining - 1, Room), true};
    return {Remaining, false};
}

}  // namespace pck
