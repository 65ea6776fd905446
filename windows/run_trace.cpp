/*
 * Collects pump and valve samples in a bounded vector and turns them into CSV text or a workbook
 * sheet. look() appends until restart() empties the vector, and both exports format their rows
 * through cells(), so their digits agree.
 */
#include "windows/run_trace.h"

#include <array>
#include <cstdio>
#include <string_view>

RunTrace::RunTrace() { samples_.reserve(capacity); }

void RunTrace::restart(double nowSeconds) {
    samples_.clear();
    startSeconds_ = nowSeconds;
    keepEvery_ = 1;
    skipped_ = 0;
}

void RunTrace::look(double nowSeconds, double signedFlowUlPerSec, double volumeUl, int valvePosition) {
    const double flowUlPerMin = signedFlowUlPerSec * 60.0;
    // Volume alone is no change; it is sampled at the pace of keepEvery_. With 4, three unchanged
    // looks in a row are dropped and the fourth is stored.
    const bool changed = samples_.empty() || flowUlPerMin != samples_.back().flowUlPerMin ||
                         valvePosition != samples_.back().valvePosition;
    // A change is always kept, so the steps of the traces stand where they happened.
    if (!changed && ++skipped_ < keepEvery_) return;
    skipped_ = 0;
    // At 4096 samples the even indexes move to the front, leaving 2048 with the first sample still
    // first. kept never passes i, so no unread sample is overwritten.
    if (samples_.size() == capacity) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) samples_[kept++] = samples_[i];
        samples_.resize(kept);
        keepEvery_ *= 2;
    }
    samples_.push_back({nowSeconds - startSeconds_, volumeUl, flowUlPerMin, valvePosition});
}

namespace {

constexpr const char* columnNames[] = {"seconds", "volume_ul", "flow_ul_per_min", "valve_position"};

std::vector<std::string> cells(const RunSample& s) {
    std::array<char, 128> line{};
    std::snprintf(line.data(), line.size(), "%.3f,%.4f,%.4f,%d", s.seconds, s.volumeUl, s.flowUlPerMin,
                  s.valvePosition);
    std::vector<std::string> out;
    std::string_view rest = line.data();
    // Each pass cuts one cell and drops its comma; the text after the last comma is added below,
    // which makes four cells.
    for (std::size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
        out.emplace_back(rest.substr(0, comma));
    out.emplace_back(rest);
    return out;
}

} // namespace

std::string RunTrace::csvText() const {
    std::string text = "seconds,volume_ul,flow_ul_per_min,valve_position\r\n";
    for (const RunSample& s : samples_) {
        const std::vector<std::string> row = cells(s);
        text += row[0] + ',' + row[1] + ',' + row[2] + ',' + row[3] + "\r\n";
    }
    return text;
}

XlsxSheet RunTrace::sheet() const {
    XlsxSheet out{"data", {std::begin(columnNames), std::end(columnNames)}, std::vector<XlsxColumn>(4, XlsxColumn::Number), {}};
    for (const RunSample& s : samples_) out.rows.push_back(cells(s));
    return out;
}
