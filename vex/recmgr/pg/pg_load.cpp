#include <algorithm>
#include <cstring>
#include <string_view>

#include "vex/recmgr/each_record.h"
#include "vex/recmgr/pg/pg_file.h"

namespace vex::recmgr::pg {

// One transaction for the whole load: a session lost on the way takes it all back (the
// server rolls back what it did not commit), so the load is never half done. The records
// go in untagged; the transaction carries one tag, so that a session lost during the
// COMMIT still learns whether it went through.
//
// A file whose counts a trigger keeps, opened exclusively (nobody else has it open) is loaded in
// batches with its counting trigger off and the counts added once at the end: a trigger that adds
// to the same counts row for every record of one transaction gets slower with every
// record. Where this session may not turn the trigger off (not the table's owner), and for
// a file others may use, the records go in one by one with the trigger.
Status PgFile::InsertAll(const RecordSource& next, uint64_t& count) {
    count = 0;
    if (!conn_.Healthy() && !Reconnect()) return Status::kIoError;
    tag_ = NewTag();
    Result begin = conn_.Exec("BEGIN");
    if (!Ok(begin)) return conn_.Lost() ? Status::kIoError : Map(begin.get(), Status::kFileInUse);
    int64_t last = 0;
    std::vector<int64_t> distinct_before;
    const bool bulk =
        mode_ == OpenMode::kExclusive && format_->CountedByTrigger() && StartBulk(distinct_before);
    Status status = bulk ? InsertBatches(next, count, last) : InsertEach(next, count, last);
    if (status == Status::kOk && bulk) status = EndBulk(distinct_before, count);
    if (status == Status::kOk && tagged_) {
        Result r = WriteTag(conn_, tag_, last, previous_);
        if (!Ok(r)) status = conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
    }
    if (status == Status::kOk) {
        status = conn_.Commit(Status::kRecordInUse);
        if (conn_.Lost()) return tagged_ ? Resolve(nullptr) : Status::kIoError;
        if (status == Status::kOk) previous_.assign(tag_.begin(), tag_.end());
    }
    if (status != Status::kOk) conn_.Rollback();
    return status;
}

// The records one statement each; `count` ends at the one that failed.
Status PgFile::InsertEach(const RecordSource& next, uint64_t& count, int64_t& last) {
    return EachRecord(next, count, [&](std::span<const uint8_t> record) {
        Params p;
        p.Bytes(record);
        Result r = conn_.Prepared(kBulkInsert, sql_[kBulkInsert], p);
        if (!Ok(r) || PQntuples(r.get()) != 1)
            return conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
        last = Int(r.get(), 0, 0);
        return Status::kOk;
    });
}

// Turns the counting trigger off within the transaction, and notes the distinct values of
// the keys with duplicates; false (and nothing changed) when the session may not.
bool PgFile::StartBulk(std::vector<int64_t>& distinct) {
    Result save = conn_.Exec("SAVEPOINT recmgr_bulk");
    if (!Ok(save)) return false;
    Result off = conn_.Exec(("ALTER TABLE " + table_ + " DISABLE TRIGGER recmgr_count").c_str());
    bool ok = Ok(off);
    distinct.assign(spec_.keys.size(), 0);
    for (size_t k = 0; ok && k < spec_.keys.size(); ++k) {
        if (!spec_.keys[k].duplicates()) continue;
        Result r = conn_.Exec(
            ("SELECT count(DISTINCT " + KeyExpression(spec_.keys[k]) + ") FROM " + table_).c_str());
        ok = Ok(r) && PQntuples(r.get()) == 1;
        if (ok) distinct[k] = Int(r.get(), 0, 0);
    }
    if (!ok && !conn_.Lost()) conn_.Exec("ROLLBACK TO SAVEPOINT recmgr_bulk");
    return ok;
}

// The trigger on again, and the counts it would have kept added to this session's slot.
Status PgFile::EndBulk(const std::vector<int64_t>& distinct_before, uint64_t count) {
    Result on = conn_.Exec(("ALTER TABLE " + table_ + " ENABLE TRIGGER recmgr_count").c_str());
    if (!Ok(on)) return conn_.Lost() ? Status::kIoError : Map(on.get(), Status::kRecordInUse);
    const std::string add = "INSERT INTO " + CountsTable(id_) +
                            " AS c VALUES ($1, pg_backend_pid() % 256, $2) ON CONFLICT (item,"
                            " slot) DO UPDATE SET n = c.n + excluded.n";
    auto added = [&](int32_t item, int64_t delta) {
        Params p;
        p.Int4(item).Int8(delta);
        Result r = conn_.Exec(add.c_str(), p);
        return Ok(r)          ? Status::kOk
               : conn_.Lost() ? Status::kIoError
                              : Map(r.get(), Status::kRecordInUse);
    };
    if (Status s = added(0, static_cast<int64_t>(count)); s != Status::kOk) return s;
    for (size_t k = 0; k < spec_.keys.size(); ++k) {
        if (!spec_.keys[k].duplicates()) continue;
        Result r = conn_.Exec(
            ("SELECT count(DISTINCT " + KeyExpression(spec_.keys[k]) + ") FROM " + table_).c_str());
        if (!Ok(r) || PQntuples(r.get()) != 1)
            return conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
        const int64_t delta = Int(r.get(), 0, 0) - distinct_before[k];
        if (Status s = added(static_cast<int32_t>(1 + k), delta); s != Status::kOk) return s;
    }
    return Status::kOk;
}

// The records in batches of one COPY each (its binary form: the ids come from the table's
// identity in the records' order). A batch the server refuses is taken back and tried one
// record at a time, so that `count` ends at the very record that failed. `last` is the
// last id this session took, once all are in.
Status PgFile::InsertBatches(const RecordSource& next, uint64_t& count, int64_t& last) {
    constexpr size_t kBatch = 10000, kBatchBytes = 4 << 20;
    const size_t length = spec_.record_length;
    // The signature, no flags and no header extension; then per row its number of fields
    // (1), the field's length and bytes; then the end mark (-1). Numbers in network order.
    static constexpr uint8_t kHeader[] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', 0xFF, '\r', '\n',
                                          0,   0,   0,   0,   0,   0,   0,    0,    0};
    static constexpr uint8_t kEnd[] = {0xFF, 0xFF};
    // One buffer for every batch, its rows written in place: a batch stops short of the
    // bytes the buffer has room for, so it is never grown nor copied.
    const size_t row = 2 + 4 + length;
    const size_t batch = std::max<size_t>(1, std::min(kBatch, kBatchBytes / row));
    std::vector<uint8_t> rows(sizeof kHeader + batch * row + sizeof kEnd);
    std::vector<size_t> starts;  // of each record's bytes in `rows`
    starts.reserve(batch);
    std::memcpy(rows.data(), kHeader, sizeof kHeader);
    std::span<const uint8_t> record;
    bool ended = false;
    while (!ended) {
        uint8_t* at = rows.data() + sizeof kHeader;
        starts.clear();
        Status status = Status::kOk;
        while (starts.size() < batch) {
            status = next(record);
            if (status == Status::kEndOfFile) {
                status = Status::kOk;
                ended = true;
                break;
            }
            if (status != Status::kOk) break;
            if (record.size() != length) {  // never: the engine checked the length
                status = Status::kDataBufferLength;
                break;
            }
            at[0] = 0;
            at[1] = 1;
            at[2] = static_cast<uint8_t>(length >> 24);
            at[3] = static_cast<uint8_t>(length >> 16);
            at[4] = static_cast<uint8_t>(length >> 8);
            at[5] = static_cast<uint8_t>(length);
            std::memcpy(at + 6, record.data(), length);
            starts.push_back(static_cast<size_t>(at + 6 - rows.data()));
            at += row;
        }
        std::memcpy(at, kEnd, sizeof kEnd);
        at += sizeof kEnd;
        const std::span<const uint8_t> sent(rows.data(), static_cast<size_t>(at - rows.data()));
        if (!starts.empty()) {
            if (Status s = InsertBatch(sent, starts, length, count, last); s != Status::kOk)
                return s;
        }
        if (status != Status::kOk) {
            ++count;  // the record the source stopped at
            return status;
        }
    }
    if (count == 0) return Status::kOk;
    Result r = OnTable(conn_, "SELECT currval(pg_get_serial_sequence($1, 'id'))", table_);
    if (!Ok(r) || PQntuples(r.get()) != 1)
        return conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
    last = Int(r.get(), 0, 0);
    return Status::kOk;
}

Status PgFile::InsertBatch(std::span<const uint8_t> rows, const std::vector<size_t>& starts,
                           size_t length, uint64_t& count, int64_t& last) {
    Result save = conn_.Exec("SAVEPOINT recmgr_batch");
    if (!Ok(save)) return conn_.Lost() ? Status::kIoError : Map(save.get(), Status::kRecordInUse);
    Result r = conn_.CopyIn("COPY " + table_ + " (rec) FROM STDIN (FORMAT binary)", rows);
    if (Ok(r) && std::string_view(PQcmdTuples(r.get())) == std::to_string(starts.size())) {
        count += starts.size();
        return Status::kOk;
    }
    if (conn_.Lost()) return Status::kIoError;
    Result back = conn_.Exec("ROLLBACK TO SAVEPOINT recmgr_batch");
    if (!Ok(back)) return conn_.Lost() ? Status::kIoError : Map(back.get(), Status::kRecordInUse);
    for (size_t at : starts) {
        ++count;
        Params one;
        one.Bytes(std::span<const uint8_t>(rows.data() + at, length));
        Result single = conn_.Prepared(kBulkInsert, sql_[kBulkInsert], one);
        if (!Ok(single) || PQntuples(single.get()) != 1)
            return conn_.Lost() ? Status::kIoError : Map(single.get(), Status::kRecordInUse);
        last = Int(single.get(), 0, 0);
    }
    return Status::kIoError;  // the batch failed, yet each of its records went in
}

}  // namespace vex::recmgr::pg
