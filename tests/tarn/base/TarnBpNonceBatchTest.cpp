// The nonces of the string cipher never repeat: not in a parent and its
// forked children, which inherit a batch half used, and not in many threads
// drawing through one key's borrowed contexts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <thread>
#include <vector>

#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpKeyMaterial.h"
#include "tarn/base/TarnBpNonceBatch.h"

namespace {

using Nonce = std::array<unsigned char, TarnBpNonceBatch::kNonceLength>;

constexpr int kChildren = 4;
constexpr std::size_t kNoncesPerProcess = 500000;
constexpr int kThreads = 8;
constexpr std::size_t kNoncesPerThread = 250000;

bool Draw(TarnBpNonceBatch& batch, std::size_t count, std::vector<Nonce>& nonces) {
    for (std::size_t i = 0; i < count; ++i) {
        Nonce nonce;
        if (!batch.Next(nonce.data())) return false;
        nonces.push_back(nonce);
    }
    return true;
}

// The first nonce that occurs twice, as text; empty when none does.
std::string FirstRepeat(std::vector<Nonce> nonces) {
    std::sort(nonces.begin(), nonces.end());
    const auto repeat = std::adjacent_find(nonces.begin(), nonces.end());
    if (repeat == nonces.end()) return "";
    std::string hex;
    char digits[3];
    for (const unsigned char byte : *repeat) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Draws in a forked child and writes what it drew to `fd`; never returns.
[[noreturn]] void DrawInChild(TarnBpNonceBatch& batch, int fd) {
    std::vector<Nonce> nonces;
    nonces.reserve(kNoncesPerProcess);
    bool ok = Draw(batch, kNoncesPerProcess, nonces);
    const char* bytes = reinterpret_cast<const char*>(nonces.data());
    std::size_t left = nonces.size() * sizeof(Nonce);
    while (ok && left > 0) {
        const ssize_t written = write(fd, bytes, left);
        ok = written > 0;
        if (ok) {
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    _exit(ok ? 0 : 1);
}

// Everything a child wrote to the read end `fd`, until it closed it.
void ReadNonces(int fd, std::vector<Nonce>& nonces) {
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    ASSERT_EQ(got, 0);
    ASSERT_EQ(bytes.size() % sizeof(Nonce), 0u);
    for (std::size_t at = 0; at < bytes.size(); at += sizeof(Nonce)) {
        Nonce nonce;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + sizeof(Nonce)), nonce.begin());
        nonces.push_back(nonce);
    }
}

TEST(TarnBpNonceBatch, ForkedChildrenNeverRepeatTheirParentsNonces) {
    TarnBpNonceBatch batch;
    std::vector<Nonce> nonces;
    ASSERT_TRUE(Draw(batch, 100, nonces));  // the children inherit a batch in use
    EXPECT_TRUE(batch.Batched()) << "this kernel wipes pages on fork";

    std::vector<pid_t> children;
    std::vector<int> pipes;
    for (int i = 0; i < kChildren; ++i) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ends[0]);
            DrawInChild(batch, ends[1]);
        }
        close(ends[1]);
        children.push_back(child);
        pipes.push_back(ends[0]);
    }
    ASSERT_TRUE(Draw(batch, kNoncesPerProcess, nonces));
    for (int i = 0; i < kChildren; ++i) {
        ReadNonces(pipes[static_cast<std::size_t>(i)], nonces);
        close(pipes[static_cast<std::size_t>(i)]);
        int status = 0;
        ASSERT_EQ(waitpid(children[static_cast<std::size_t>(i)], &status, 0),
                  children[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
    }
    ASSERT_EQ(nonces.size(), 100 + (kChildren + 1) * kNoncesPerProcess);
    EXPECT_EQ(FirstRepeat(nonces), "");
}

// Each draw borrows the key's string contexts and gives them back, so the
// threads share and pass batches among themselves.
TEST(TarnBpNonceBatch, ThreadsDrawingThroughOneKeyNeverRepeat) {
    CTarnBpEncryptionKey key;
    ASSERT_EQ(TarnBpGenerateEncryptionKey(key), 1);
    const TarnBpKeyMaterial& material = *TarnBpKeyMaterial::Of(key);
    std::vector<std::vector<Nonce>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&material, &nonces = drawn[static_cast<std::size_t>(t)]] {
            nonces.reserve(kNoncesPerThread);
            for (std::size_t i = 0; i < kNoncesPerThread; ++i) {
                TarnBpStringContextsPtr contexts = material.BorrowStringContexts();
                if (!contexts || !Draw(contexts->nonces, 1, nonces)) return;
                material.GiveBackStringContexts(std::move(contexts));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::vector<Nonce> nonces;
    for (const std::vector<Nonce>& some : drawn) {
        EXPECT_EQ(some.size(), kNoncesPerThread);
        nonces.insert(nonces.end(), some.begin(), some.end());
    }
    EXPECT_EQ(FirstRepeat(nonces), "");
}

}  // namespace
