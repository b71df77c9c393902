#pragma once
// Where a multi-volume build cuts its volumes. A volume can only end inside an entry's stored data,
// so an entry record, and the records of the empty entries behind it, must share a volume with at
// least one byte of the data that follows them.
#include <cstdint>
#include <vector>

#include "pack/PackList.h"

namespace pck {

// The length of the records from List[Index] up to and including the first one with stored data (or
// the last one): they must share a volume. 0 when Index is past the end.
int64_t RecordRunLength(const std::vector<TPackItem>& List, size_t Index);

// The smallest volume size that can take List: the first volume's header with HeaderSize bytes of
// header data and the first run of records, or a later volume's header with one data byte and the
// longest run of records.
int64_t SmallestVolumeSize(const std::vector<TPackItem>& List, uint16_t HeaderSize);

// How much of an entry's Remaining stored bytes the open volume takes when it has Room bytes left
// and the records of the following run (FollowingRun bytes; none for the Last entry) must fit in as
// well: all of them, or fewer when the volume is to be cut, always leaving at least one byte for the
// next volume so that this one ends inside the data.
struct TVolumeChunk {
    int64_t Size;
    bool Cut;
};
TVolumeChunk PlanChunk(int64_t Remaining, int64_t Room, int64_t FollowingRun, bool Last);

}  // namespace pck
