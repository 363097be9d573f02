// Micro-benchmarks of the conversion core over in-memory streams: how many
// bytes of capture list writeBatchList gets through per second, and how fast
// name stems are cut, under a single-byte and a double-byte code page.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/capture_list_generator.h"
#include "conversion/batch_list.h"
#include "conversion/byte_stream.h"
#include "conversion/lead_byte_table.h"
#include "conversion/path_names.h"
#include "conversion/simd/line_feed_marker.h"
#include "tests/memory_source.h"

namespace {

// Counts what it is given and keeps nothing, so that the sink costs nothing.
class CountingSink : public ByteSink {
 public:
  // DoNotOptimize keeps the writer's bytes observed, so its copying is not optimized away;
  // returning true means the writer never sees a failed write.
  bool write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return true;
  }
  std::size_t bytes = 0;
};

const std::string& captureList() {
  // Built on the first call, which the callers make before their timed loops, and then shared by
  // every benchmark, so generating the text is never timed.
  static const std::string text = [] {
    std::string generated;
    generateCaptureList(generated, 16u << 20);
    return generated;
  }();
  return text;
}

// Converts `text` as the benchmarks' loops do, over in-memory streams.
void convertOnce(const std::string& text) {
  MemorySource source(text);
  CountingSink sink;
  TextReader reader(source);
  TextWriter writer(sink);
  // The row count is kept observed so the loop is not dropped; the flush after it pushes the
  // writer's buffered bytes to the sink within each run.
  benchmark::DoNotOptimize(writeBatchList(reader, writer));
  writer.flush();
}

void convertCaptureList(benchmark::State& state, int codePage) {
  setLeadByteTable(builtInLeadByteRanges(codePage));
  // Needed before writeBatchList, since every row starts with listName, which is empty until set.
  listName = "tape01";
  const std::string& text = captureList();
  for (auto _ : state) convertOnce(text);
  // Throughput is counted on input bytes: 50 iterations over a 1,000-byte list report 50,000
  // bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  setLeadByteTable({});
}

void BM_WriteBatchList(benchmark::State& state) { convertCaptureList(state, 0); }
void BM_WriteBatchListCodePage932(benchmark::State& state) { convertCaptureList(state, 932); }

void BM_WriteBatchListLongLine(benchmark::State& state) {
  const std::string text = longCaptureLine(static_cast<std::size_t>(state.range(0)));
  listName = "tape01";
  for (auto _ : state) convertOnce(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void cutNameStems(benchmark::State& state, int codePage) {
  setLeadByteTable(builtInLeadByteRanges(codePage));
  // A usual path, a long folder chain, a file name longer than 32 bytes, a drive-relative name
  // with no separator, and two-byte characters, one pair ending in a backslash byte.
  const std::vector<std::string> paths = {
      "D:\\capture\\Tape 01\\clip 0003.avi",
      "E:\\archive\\2019\\wedding\\cam A\\interview part 0042.mov",
      "D:\\raw\\shot 0001____________________________________.AVI",
      "C:tape01.cbl",
      "D:\\\x95\x5C\\\x83\x65\x81\x5B\x83\x76 01.avi",
  };
  std::size_t bytes = 0;
  for (const std::string& path : paths) bytes += path.size();
  for (auto _ : state) {
    for (const std::string& path : paths) benchmark::DoNotOptimize(nameStem(path));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  setLeadByteTable({});
}

void BM_NameStem(benchmark::State& state) { cutNameStems(state, 0); }
void BM_NameStemCodePage932(benchmark::State& state) { cutNameStems(state, 932); }

// The block pass of the reader, over one 64 KiB block of a capture list.
void markBlock(benchmark::State& state, LineFeedMarker mark) {
  if (mark == nullptr) {
    state.SkipWithError("no such marker in this build or on this processor");
    return;
  }
  const std::string block = captureList().substr(0, 64 * 1024);
  // One 64-bit word per 64 bytes: a 65,536-byte block gives 1,024 words, and any partial tail is
  // rounded away.
  std::vector<std::uint64_t> lineFeeds(block.size() / 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mark(block.data(), lineFeeds.size(), lineFeeds.data()));
    // Makes the marks written into lineFeeds count as used, so their stores are not dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void BM_MarkLineFeeds(benchmark::State& state) { markBlock(state, markLineFeeds); }
void BM_MarkLineFeedsAvx2(benchmark::State& state) {
  // Asks the processor first; without AVX2 in the build the function is null and the check is
  // false, so the benchmark is skipped either way.
  markBlock(state, canMarkWithAvx2() ? markLineFeedsAvx2 : nullptr);
}

}  // namespace

BENCHMARK(BM_WriteBatchList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBatchListCodePage932)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBatchListLongLine)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkLineFeeds);
BENCHMARK(BM_MarkLineFeedsAvx2);
BENCHMARK(BM_NameStem);
BENCHMARK(BM_NameStemCodePage932);

BENCHMARK_MAIN();
