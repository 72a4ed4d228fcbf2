// The disk history: recording one refresh of ten disks, reading a year of
// one disk back and painting the History view from it, and the size of a
// synthetic year. Run with the release preset:
//   build/release/tools/bench-history/korvane_bench_history
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <filesystem>
#include <string>

#include "store/history_database.h"
#include "store/history_recorder.h"
#include "tools/history-synth/synthetic_history.h"
#include "views/history_view.h"

namespace korvane {
namespace {

constexpr HistoryTime kStep = 300;

class Scratch {
  public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX");
        path_ = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// One refresh of ten disks into a file that already holds a day of them, as
// the recorder's queue writes it (one transaction, events, the gap check).
void BM_RecordOneRefreshOfTenDisks(benchmark::State& state) {
    Scratch scratch;
    SyntheticHistoryOptions options;
    options.disks = 10;
    options.days = 1;
    const auto file = scratch.path() / "history.sqlite3";
    if (writeSyntheticHistory(file, options) != HistoryProblem::none) {
        state.SkipWithError("cannot write the synthetic day");
        return;
    }
    auto db = HistoryDatabase::open(file, HistoryDatabase::Access::readWrite).database;
    HistoryTime time = options.end;
    for (auto _ : state) {
        state.PauseTiming();
        auto samples = syntheticSamples(options, time);
        time += kStep;
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->record(samples, kStep - kStep / 10));
    }
}
BENCHMARK(BM_RecordOneRefreshOfTenDisks)->Unit(benchmark::kMicrosecond);

// Opening the History view on a year of five-minute samples of one disk:
// reading the rows and events, building the series and painting the view
// once, which is what stands between the click and the first paint.
void BM_OpenHistoryViewOnAYear(benchmark::State& state) {
    Scratch scratch;
    SyntheticHistoryOptions options;
    options.disks = 1;
    const auto file = scratch.path() / "history.sqlite3";
    if (writeSyntheticHistory(file, options) != HistoryProblem::none) {
        state.SkipWithError("cannot write the synthetic year");
        return;
    }
    const std::string key = syntheticSerial(0);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto db = HistoryDatabase::open(file, HistoryDatabase::Access::readOnly).database;
        DiskHistory history;
        history.diskKey = key;
        history.rows = db->rows(key, std::nullopt);
        history.events = db->events(key);
        rows = history.rows.size();
        HistoryView view;
        view.resize(view.sizeHint());
        view.setHistory(std::move(history), options.end);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpenHistoryViewOnAYear)->Unit(benchmark::kMillisecond);

// The file a synthetic year of five-minute samples leaves, per disk: NVMe
// disks, then SATA SSDs.
void BM_SizeOfASyntheticYear(benchmark::State& state) {
    const int disks = static_cast<int>(state.range(0));
    const int ataDisks = static_cast<int>(state.range(1));
    double bytesPerDisk = 0;
    for (auto _ : state) {
        Scratch scratch;
        SyntheticHistoryOptions options;
        options.disks = disks;
        options.ataDisks = ataDisks;
        const auto file = scratch.path() / "history.sqlite3";
        if (writeSyntheticHistory(file, options) != HistoryProblem::none) {
            state.SkipWithError("cannot write the synthetic year");
            return;
        }
        std::error_code error;
        auto wal = file;
        wal += "-wal";
        const auto bytes = std::filesystem::file_size(file) +
                           (std::filesystem::exists(wal) ? std::filesystem::file_size(wal) : 0);
        bytesPerDisk = static_cast<double>(bytes) / (disks + ataDisks);
    }
    state.counters["bytes_per_disk"] = bytesPerDisk;
}
BENCHMARK(BM_SizeOfASyntheticYear)
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace korvane

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
