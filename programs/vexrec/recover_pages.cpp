#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "programs/vexrec/recover_walk.h"

namespace vex::vexrec {

// The records' table read straight from the copy's pages, for the records the
// table's tree no longer leads to (a damaged inner page): every page that is not on the free
// list, its cells by its cell pointers (never the space of deleted cells), each cell's record
// taken only when it has exactly the shape of a row of records (ordered by key 0: k0 of key 0's
// length, an integer id, rest of the other bytes' length; ordered by id: the id as the row's
// number and the record). Pages on the free list (where deleted records may linger) are never read;
// when the free list cannot be followed whole, nothing is read this way.
PageReader::PageReader(const std::string& path, const recmgr::sqlite::RecordFormat& format)
    : by_key0_(format.by_key0()), lengths_(format.column_lengths()) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
        void* at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            map_ = at;
            bytes_ = {static_cast<const uint8_t*>(at), static_cast<size_t>(st.st_size)};
        }
    }
    if (fd >= 0) close(fd);
}

PageReader::~PageReader() {
    if (map_) munmap(map_, bytes_.size());
}

bool PageReader::Read(std::vector<Row>& rows, uint64_t& too_long) {
    if (bytes_.size() < 100 || std::memcmp(bytes_.data(), "SQLite format 3", 16) != 0) return false;
    page_size_ = Word(16);
    if (page_size_ == 1) page_size_ = 65536;
    if (page_size_ < 512 || (page_size_ & (page_size_ - 1))) return false;
    usable_ = page_size_ - bytes_[20];
    pages_ = bytes_.size() / page_size_;
    std::vector<bool> free(pages_ + 1, false);
    // The free list: trunk pages, each naming the next and its leaves.
    const uint32_t free_count = Long(36);
    uint32_t listed = 0;
    for (uint32_t trunk = Long(32); trunk != 0;) {
        if (trunk > pages_ || free[trunk]) return false;
        free[trunk] = true;
        ++listed;
        const size_t at = (trunk - 1) * page_size_;
        const uint32_t leaves = Long(at + 4);
        if (leaves > (usable_ - 8) / 4) return false;
        for (uint32_t i = 0; i < leaves; ++i) {
            const uint32_t leaf = Long(at + 8 + 4 * i);
            if (leaf == 0 || leaf > pages_ || free[leaf]) return false;
            free[leaf] = true;
            ++listed;
        }
        trunk = Long(at);
    }
    if (listed != free_count) return false;
    for (size_t page = 1; page <= pages_; ++page)
        if (!free[page]) Page(page, rows, too_long);
    return true;
}

bool PageReader::Varint(size_t& at, size_t end, uint64_t& v) const {
    v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end) return false;
        const uint8_t b = bytes_[at++];
        if (i == 8) {
            v = (v << 8) | b;
            return true;
        }
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return true;
}

void PageReader::Page(size_t page, std::vector<Row>& rows, uint64_t& too_long) const {
    const size_t start = (page - 1) * page_size_, header = start + (page == 1 ? 100 : 0);
    const size_t end = start + usable_;
    // The rows of a table ordered by key 0 are entries of an index tree, whose inner pages (2) hold
    // entries too, each after the number of its left child page; those of one ordered by id are the
    // leaves (13) of a table tree.
    const uint8_t type = bytes_[header];
    const bool inner = by_key0_ && type == 0x02;
    if (type != (by_key0_ ? 0x0A : 0x0D) && !inner) return;
    const size_t pointers = header + (inner ? 12 : 8);
    const uint32_t cells = Word(header + 3);
    if (pointers + 2 * size_t{cells} > end) return;
    for (uint32_t c = 0; c < cells; ++c) {
        size_t at = start + Word(pointers + 2 * c) + (inner ? 4 : 0);
        if (at < pointers + 2 * size_t{cells} || at >= end) continue;
        uint64_t payload = 0, rowid = 0;
        if (!Varint(at, end, payload)) continue;
        if (!by_key0_ && !Varint(at, end, rowid)) continue;
        // Longer than a leaf holds on its own: the rest is on overflow pages, not read.
        const size_t local = by_key0_ ? (usable_ - 12) * 64 / 255 - 23 : usable_ - 35;
        if (payload > local) {
            ++too_long;
            continue;
        }
        if (at + payload > end) continue;
        Row row;
        if (Record(at, at + payload, static_cast<int64_t>(rowid), row))
            rows.push_back(std::move(row));
    }
}

bool PageReader::Record(size_t at, size_t end, int64_t rowid, Row& row) const {
    uint64_t header_length = 0;
    const size_t begin = at;
    if (!Varint(at, end, header_length) || begin + header_length > end) return false;
    std::vector<uint64_t> types;
    while (at < begin + header_length) {
        uint64_t t = 0;
        if (!Varint(at, begin + header_length, t)) return false;
        types.push_back(t);
    }
    at = begin + header_length;
    auto blob = [&](uint64_t type, size_t length, Bytes& out) {
        if (type != 12 + 2 * length || at + length > end) return false;
        out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        return true;
    };
    if (!by_key0_) {
        // The id is the row's number; the column itself is stored as NULL.
        if (types.size() != 2 || types[0] != 0) return false;
        row.id = rowid;
        return blob(types[1], lengths_[0], row.first) && at == end;
    }
    if (types.size() != 3 || !blob(types[0], lengths_[0], row.first)) return false;
    static const size_t kIntSize[] = {0, 1, 2, 3, 4, 6, 8};
    const uint64_t t = types[1];
    if (t == 8 || t == 9) {
        row.id = t == 9;
    } else if (t >= 1 && t <= 6) {
        const size_t n = kIntSize[t];
        if (at + n > end) return false;
        uint64_t v = bytes_[at] & 0x80 ? ~uint64_t{0} : 0;
        for (size_t i = 0; i < n; ++i)
            v = (v << 8) | bytes_[at + i];
        row.id = static_cast<int64_t>(v);
        at += n;
    } else {
        return false;
    }
    return blob(types[2], lengths_[1], row.second) && at == end;
}

}  // namespace vex::vexrec
