// A small coverage-guided mutation driver for LLVMFuzzerTestOneInput, for builds
// whose compiler has no libFuzzer (g++). The code under test is compiled with
// -fsanitize-coverage=trace-pc; each basic block reports here, and an input that
// reaches a new edge (or an edge a new number of times, in powers of two) joins the
// corpus. Runs are bounded by count and by time.
//
//   stun_fuzz [-runs=N] [-max_total_time=S] [-seed=N] [-max_len=N]
//             [-artifact_prefix=PATH] CORPUS_DIR_OR_FILE...
//
// With -runs=0 it only replays the given inputs. A broken property or a sanitizer
// report ends the process; the input is first written to <artifact_prefix>crash-input.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Edge indices are taken modulo this size, so `touched` can hold every distinct edge of one run
// without overflow.
constexpr std::size_t kMapSize = 1 << 16;

// Edge hit counts of the current execution (and which edges it touched), and the
// buckets seen over all executions.
std::array<std::uint8_t, kMapSize> hits;
// The edges first hit in the current run, in order. Only these are scanned and reset after the
// run, instead of the whole map.
std::array<std::uint16_t, kMapSize> touched;
std::size_t touchedCount = 0;
// For each edge, the union of bucket values seen over all runs, used as bit flags.
std::array<std::uint8_t, kMapSize> seenBuckets;
// The previous block's value shifted right by one. Combining it with the next block turns block
// hits into edges.
std::uintptr_t previousBlock = 0;
// Off outside LLVMFuzzerTestOneInput, so the driver's own code adds no coverage.
bool tracing = false;

// The input being run, for the crash handlers.
const std::uint8_t* currentData = nullptr;
std::size_t currentSize = 0;
// Rebuilt from -artifact_prefix in main before any handler is installed.
char crashPath[4096] = "crash-input";

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    // Called from every instrumented block, including those run before main and between runs, so
    // the flag filters them out.
    if (!tracing) return;
    // The return address identifies the calling block. The shifts spread its bits before indexing.
    auto block = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    block = (block >> 4) ^ (block << 8);
    // Because previousBlock was shifted, the pair A then B lands on a different index from B then
    // A, and a block looping to itself does not cancel to 0.
    std::size_t edge = (block ^ previousBlock) % kMapSize;
    // Recorded only on the first hit in this run, so each edge appears in `touched` at most once.
    if (hits[edge] == 0) touched[touchedCount++] = static_cast<std::uint16_t>(edge);
    // The count saturates at 255 instead of wrapping back to 0, which would hide the edge.
    if (hits[edge] != 255) ++hits[edge];
    previousBlock = block >> 1;
}

namespace {

// Called from the sanitizer death callback and from signal handlers, so it uses only the raw open,
// write and close calls, which POSIX allows inside a signal handler.
void writeCrashInput() {
    int file = ::open(crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    std::size_t written = 0;
    // Short writes are resumed. An error or a zero-byte write stops the loop and leaves the file
    // partial.
    while (written < currentSize) {
        ssize_t n = ::write(file, currentData + written, currentSize - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(file);
    const char note[] = "\n== input written to the crash file ==\n";
    [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, note, sizeof note - 1);
}

void onDeadlySignal(int signal) {
    writeCrashInput();
    // Restoring the default action and raising again makes the process die with the original
    // signal, after the input is saved.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Maps a run's hit count to a bucket value: 1, 2 and 3 stay as they are, 5 becomes 4, 20 becomes
// 16, 100 becomes 32 and 200 becomes 64. Since seenBuckets stores these as bits, a new bucket
// value counts as fresh coverage.
std::uint8_t bucket(std::uint8_t count) {
    if (count == 0) return 0;
    if (count <= 3) return count;
    if (count <= 7) return 4;
    if (count <= 15) return 8;
    if (count <= 31) return 16;
    if (count <= 127) return 32;
    return 64;
}

// Runs one input; true when it showed coverage not seen before.
bool runOne(const std::vector<std::uint8_t>& input) {
    // A block of exactly the input's size, so a read past it is caught.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[input.size() ? input.size() : 1]);
    // An empty input still gets a one-byte block, while the size passed stays 0.
    std::copy(input.begin(), input.end(), exact.get());
    // The crash handlers read this pointer, so it must be set before the target runs.
    currentData = exact.get();
    currentSize = input.size();

    // Reset so the first edge of every run is hashed from the same starting point.
    previousBlock = 0;
    tracing = true;
    LLVMFuzzerTestOneInput(exact.get(), input.size());
    tracing = false;

    bool fresh = false;
    for (std::size_t i = 0; i < touchedCount; ++i) {
        std::size_t edge = touched[i];
        std::uint8_t b = bucket(hits[edge]);
        // Hits are cleared here, edge by edge, so the next run starts from zero without clearing
        // the whole map.
        hits[edge] = 0;
        // Fresh when this run's bucket shares no bit with those already recorded for the edge.
        // Example: count 5 gives bucket 4, which is new if the edge was only ever hit once or
        // twice before.
        if ((seenBuckets[edge] & b) == 0) {
            seenBuckets[edge] |= b;
            fresh = true;
        }
    }
    touchedCount = 0;
    return fresh;
}

// Counts edges with any bucket recorded, not distinct buckets.
std::size_t edgesSeen() {
    return static_cast<std::size_t>(std::count_if(seenBuckets.begin(), seenBuckets.end(), [](auto b) { return b; }));
}

// Values that tend to sit on boundaries of STUN fields.
constexpr std::uint16_t kInteresting16[] = {0,      1,      2,      3,      4,      5,      8,      12,     20,
                                            24,     0x7f,   0x80,   0xff,   0x100,  1196,   1200,   1204,   1480,
                                            0x2112, 0x7fff, 0x8000, 0xfffc, 0xffff, 0x0001, 0x0008, 0x0009, 0x0014,
                                            0x0015, 0x0016, 0x0020, 0x0101, 0x0103, 0x0104, 0x0111, 0x0113, 0x8028};

class Mutator {
public:
    Mutator(std::uint64_t seed, std::size_t maxLength) : random_(seed), maxLength_(maxLength) {}

    // Precondition: `corpus` is not empty, because pick(0) returns 0 and corpus[0] would then be
    // read. Works on a copy, applies 1 to 6 mutations, then cuts the result to the maximum length.
    std::vector<std::uint8_t> mutate(const std::vector<std::vector<std::uint8_t>>& corpus) {
        auto input = corpus[pick(corpus.size())];
        int steps = 1 + static_cast<int>(pick(6));
        for (int i = 0; i < steps; ++i) mutateOnce(input, corpus);
        if (input.size() > maxLength_) input.resize(maxLength_);
        return input;
    }

private:
    // A bound of 0 returns 0 instead of building a distribution over the range 0 to SIZE_MAX.
    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

    // Writes big-endian, as STUN fields are, and does nothing when the two bytes would not fit.
    void put16(std::vector<std::uint8_t>& input, std::size_t at, std::uint16_t value) {
        if (at + 2 > input.size()) return;
        input[at] = static_cast<std::uint8_t>(value >> 8);
        input[at + 1] = static_cast<std::uint8_t>(value);
    }

    // The offset of a field in the input: often one of the STUN header's, or the
    // header of some attribute.
    std::size_t fieldOffset(const std::vector<std::uint8_t>& input) {
        // One time in three this returns the header's length field at offset 2, clamped for short
        // inputs. Otherwise it returns a 4-aligned offset from 20, plus 0 or 2 to hit an
        // attribute's type or length. Example: size 32 picks 20, 24 or 28, giving 20 to 30. Inputs
        // shorter than 24 bytes always take the random fallback.
        if (input.size() < 2) return 0;
        if (pick(3) == 0) return std::min<std::size_t>(2, input.size() - 2);
        std::size_t offset = 20 + 4 * pick(std::max<std::size_t>(1, (input.size() - 20 + 3) / 4));
        if (input.size() >= 24 && offset + 4 <= input.size()) return offset + (pick(2) ? 2 : 0);
        return pick(input.size() - 1);
    }

    void mutateOnce(std::vector<std::uint8_t>& input, const std::vector<std::vector<std::uint8_t>>& corpus) {
        switch (pick(10)) {
            case 0:  // flip a bit
                if (!input.empty()) input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
                break;
            case 1:  // a random byte
                if (!input.empty()) input[pick(input.size())] = static_cast<std::uint8_t>(pick(256));
                break;
            case 2:  // a boundary value in a 16-bit field
                put16(input, fieldOffset(input), kInteresting16[pick(std::size(kInteresting16))]);
                break;
            case 3:  // the length field made consistent with the size, or nearly
                // Sets the length field to size minus 20, and one time in four shifts it by -4 to
                // +4. Example: a 28-byte input gets 8, or 4 to 12. The size_t wrap-around of the
                // negative shift disappears in the cast to 16 bits.
                if (input.size() >= 20)
                    put16(input, 2, static_cast<std::uint16_t>(input.size() - 20 + (pick(4) == 0 ? pick(9) - 4 : 0)));
                break;
            case 4: {  // insert bytes
                // Insertion may happen at the end, hence size plus one positions.
                std::size_t at = pick(input.size() + 1), count = 1 + pick(8);
                std::vector<std::uint8_t> bytes(count);
                for (auto& b : bytes) b = static_cast<std::uint8_t>(pick(256));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
                break;
            }
            case 5: {  // erase bytes
                if (input.empty()) break;
                // The count is clipped so the erase never passes the end.
                std::size_t at = pick(input.size()), count = std::min(input.size() - at, 1 + pick(8));
                input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                            input.begin() + static_cast<std::ptrdiff_t>(at + count));
                break;
            }
            case 6:  // cut the tail
                // The new size is strictly less than the old one, so the result may be empty.
                if (!input.empty()) input.resize(pick(input.size()));
                break;
            case 7: {  // splice in a piece of another corpus entry
                // The other entry may be the one being mutated, since `input` is a copy.
                const auto& other = corpus[pick(corpus.size())];
                if (other.empty()) break;
                std::size_t from = pick(other.size()), count = std::min(other.size() - from, 1 + pick(32));
                std::size_t at = pick(input.size() + 1);
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                             other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + count));
                break;
            }
            case 8: {  // append a whole attribute
                std::uint16_t type = kInteresting16[pick(std::size(kInteresting16))];
                // Lengths are mostly under 24, and one time in three under 64. The value is padded
                // to a multiple of 4: length 5 appends 8 value bytes after the 4-byte header.
                std::size_t length = pick(3) == 0 ? pick(64) : pick(24);
                input.push_back(static_cast<std::uint8_t>(type >> 8));
                input.push_back(static_cast<std::uint8_t>(type));
                input.push_back(static_cast<std::uint8_t>(length >> 8));
                input.push_back(static_cast<std::uint8_t>(length));
                for (std::size_t i = 0; i < ((length + 3) & ~std::size_t{3}); ++i)
                    input.push_back(static_cast<std::uint8_t>(pick(256)));
                break;
            }
            default:  // duplicate a piece in place
                // Copies up to 16 bytes into a separate vector first, because inserting a range
                // from the same vector would read through invalidated iterators.
                if (input.size() >= 4) {
                    std::size_t from = pick(input.size()), count = std::min(input.size() - from, 1 + pick(16));
                    std::vector<std::uint8_t> piece(input.begin() + static_cast<std::ptrdiff_t>(from),
                                                    input.begin() + static_cast<std::ptrdiff_t>(from + count));
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)), piece.begin(),
                                 piece.end());
                }
                break;
        }
    }

    std::mt19937_64 random_;
    std::size_t maxLength_;
};

struct Options {
    // Defaults: a million runs, no time bound, seed 1, inputs cut to 1500 bytes.
    std::uint64_t runs = 1'000'000;
    double maxSeconds = 0;  // 0: no time bound besides the runs
    std::uint64_t seed = 1;
    std::size_t maxLength = 1500;
    std::string artifactPrefix;
    std::vector<std::string> inputs;
};

// Matches only the exact prefix "-name=", so "-runs" without a value is treated as unknown.
bool flag(const std::string& argument, const char* name, std::string& value) {
    std::string prefix = std::string("-") + name + "=";
    if (argument.rfind(prefix, 0) != 0) return false;
    value = argument.substr(prefix.size());
    return true;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i], value;
        // A non-numeric value makes std::stoull or std::stod throw std::invalid_argument.
        if (flag(argument, "runs", value)) options.runs = std::stoull(value);
        else if (flag(argument, "max_total_time", value)) options.maxSeconds = std::stod(value);
        else if (flag(argument, "seed", value)) options.seed = std::stoull(value);
        else if (flag(argument, "max_len", value)) options.maxLength = std::stoull(value);
        else if (flag(argument, "artifact_prefix", value)) options.artifactPrefix = value;
        else if (argument.rfind("-", 0) == 0) std::fprintf(stderr, "ignoring unknown option %s\n", argument.c_str());
        else options.inputs.push_back(argument);
    }
    return options;
}

std::vector<std::uint8_t> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty input.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::vector<std::uint8_t>> loadInputs(const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> files;
    for (const auto& path : paths) {
        // Directories are expanded one level only, to regular files. Other paths are taken as
        // files as given.
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            files.push_back(path);
        }
    }
    // Sorting fixes the replay order, so replay and a given seed give repeatable runs.
    std::sort(files.begin(), files.end());
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const auto& file : files) inputs.push_back(readWhole(file));
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    // The path is fixed before the death callback and signal handlers can use it.
    std::snprintf(crashPath, sizeof crashPath, "%scrash-input", options.artifactPrefix.c_str());
    __sanitizer_set_death_callback(writeCrashInput);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) std::signal(signal, onDeadlySignal);

    auto corpus = loadInputs(options.inputs);
    // Replaying fills seenBuckets, so later mutants count as fresh only for coverage beyond the
    // given inputs.
    for (const auto& input : corpus) runOne(input);
    std::printf("replayed %zu inputs, %zu edges\n", corpus.size(), edgesSeen());
    if (options.runs == 0) return 0;
    // An empty input seeds the corpus, meeting the non-empty precondition of Mutator::mutate.
    if (corpus.empty()) corpus.push_back({});

    Mutator mutator(options.seed, options.maxLength);
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::uint64_t run = 0;
    for (; run < options.runs; ++run) {
        // The clock is read only once every 4096 runs, so the time bound can be overrun by up to
        // that many runs.
        if ((run & 0xFFF) == 0 && options.maxSeconds > 0 && elapsed() >= options.maxSeconds) break;
        auto input = mutator.mutate(corpus);
        // Only inputs that reached a new edge or bucket are kept, so the corpus grows with
        // coverage.
        if (runOne(input)) corpus.push_back(std::move(input));
        if (run > 0 && run % 1'000'000 == 0)
            std::printf("#%llu corpus %zu edges %zu %.0f exec/s\n", static_cast<unsigned long long>(run),
                        corpus.size(), edgesSeen(), run / elapsed());
    }
    // Reaching this line means no run aborted, so the property claim follows from the process
    // still being alive.
    std::printf("Done %llu runs in %.0f s: corpus %zu, edges %zu, no property broken\n",
                static_cast<unsigned long long>(run), elapsed(), corpus.size(), edgesSeen());
    return 0;
}
