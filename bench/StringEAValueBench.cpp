// The time of one "TnENEA_" value: TarnBpStringEncodeEA and
// TarnBpStringDecodeEA on texts of 40 and 150 bytes, each beside the decoder
// written on OpenSSL alone (tests/support/HandWrittenStringEA.h), whose
// contexts are keyed once. Prints nanoseconds per value and the ratios of
// time to that decoder, all from the same run.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpString.h"
#include "tests/support/HandWrittenStringEA.h"

// Measures encoding and decoding of generated texts under one random key that lives only for the
// run. The library passes use g_key while the floor pass keys its own contexts from g_keyBytes, so
// main fills both before any benchmark runs. Register queues an encode, a decode and a floor pass
// for each length, and RunSpecifiedBenchmarks runs them with a ValueReporter. PrintSummary then
// looks the medians up by the names that PassName builds.
const char bench::kBenchmarkName[] = "string EA value benchmark";

namespace {

using bench::Check;

constexpr int kRepetitions = 5;
constexpr int kValuesPerRun = 1000000;
constexpr int kLengths[] = {40, 150};

// Both hold the same key: the floor can decrypt what EncryptedOf produced only while g_key is made
// from exactly these bytes.
unsigned char g_keyBytes[32];
CTarnBpEncryptionKey g_key;

// Repeats the alphabet up to `length`, so 40 bytes are a to z followed by a to n. The result
// depends on the length alone, which lets Decode rebuild the expected text.
CString PlainOf(int length) {
    std::string plain(static_cast<std::size_t>(length), '\0');
    for (int i = 0; i < length; ++i)
        plain[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    return CString(plain.data(), length);
}

CString EncryptedOf(int length) {
    CString text;
    Check(TarnBpStringEncodeEA(PlainOf(length), g_key, text) != 0, "encryption");
    return text;
}

void Encode(benchmark::State& state, int length) {
    const CString plain = PlainOf(length);
    CString text;
    for (auto _ : state) {
        Check(TarnBpStringEncodeEA(plain, g_key, text) != 0, "TarnBpStringEncodeEA");
        benchmark::DoNotOptimize(text);
    }
}

void Decode(benchmark::State& state, int length) {
    const CString text = EncryptedOf(length);
    CString plain;
    for (auto _ : state) {
        Check(TarnBpStringDecodeEA(text, g_key, plain) != 0, "TarnBpStringDecodeEA");
        benchmark::DoNotOptimize(plain);
    }
    // Compared once after the loop, so the check adds nothing to the measured time; it sees the
    // result of the last iteration.
    Check(plain == PlainOf(length), "the text decoded");
}

// The floor hands every value over as a CString, as a caller receives it.
void DecodeFloor(benchmark::State& state, int length) {
    const CString text = EncryptedOf(length);
    handwritten::StringEA reference(g_keyBytes);
    Check(reference.ok(), "keying the contexts");
    std::string plain;
    for (auto _ : state) {
        Check(reference.Decrypt(reinterpret_cast<const unsigned char*>(text.GetString()),
                                text.GetLength(), plain),
              "decryption");
        CString out(plain.data(), static_cast<int>(plain.size()));
        benchmark::DoNotOptimize(out);
    }
}

// Registration and summary both build their names here, for example "decode/40B", so that the
// lookups match.
std::string PassName(const char* what, int length) {
    return std::string(what) + "/" + std::to_string(length) + "B";
}

class ValueReporter : public bench::RatioReporter {
  public:
    void PrintSummary() const {
        std::printf("\nnanoseconds per value (median of %d runs of %d values):\n", kRepetitions,
                    kValuesPerRun);
        for (const int length : kLengths) {
            for (const char* what : {"encode", "decode", "decode-floor"}) {
                double time = 0;
                // When Time returns false the line is left out, rather than printed with the
                // initial 0.
                if (Time(PassName(what, length), time)) {
                    std::printf("  %-20s %8.1f ns\n", PassName(what, length).c_str(), time);
                }
            }
        }
        std::printf("\nmedian time over the decoder on OpenSSL alone:\n");
        for (const int length : kLengths) {
            double ratio = 0;
            if (Ratio(PassName("decode", length), PassName("decode-floor", length), ratio)) {
                std::printf("  %-20s %6.2fx (for information)\n",
                            PassName("decode", length).c_str(), ratio);
            }
        }
    }
};

void Register() {
    const auto pass = [](const std::string& name, auto function) {
        // The iteration count is fixed, so each of the five repetitions handles 1,000,000 values,
        // as the summary's heading states.
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Iterations(kValuesPerRun)
            ->Unit(benchmark::kNanosecond);
    };
    for (const int length : kLengths) {
        // `length` is captured by value because the function runs later, from
        // RunSpecifiedBenchmarks, when this loop variable no longer exists.
        pass(PassName("encode", length), [length](benchmark::State& s) { Encode(s, length); });
        pass(PassName("decode", length), [length](benchmark::State& s) { Decode(s, length); });
        pass(PassName("decode-floor", length),
             [length](benchmark::State& s) { DecodeFloor(s, length); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Check(RAND_bytes(g_keyBytes, sizeof g_keyBytes) == 1, "key bytes");
    Check(TarnBpCreateEncryptionKey(g_keyBytes, sizeof g_keyBytes, g_key) != 0, "key");
    Register();
    ValueReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    // Assigning an empty key lets go of the global's key here, not at static destruction after
    // main.
    g_key = CTarnBpEncryptionKey();
    // OPENSSL_cleanse is used because a compiler may drop a plain memset of memory that is not
    // read again.
    OPENSSL_cleanse(g_keyBytes, sizeof g_keyBytes);
    return 0;
}
