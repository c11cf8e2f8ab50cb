// SHA-256 against the FIPS 180-4 examples and the NIST byte-oriented
// vectors, fed whole and in pieces that straddle the 64-byte blocks, on
// both ways of computing it.
#include <string>

#include <gtest/gtest.h>

#include "studies/sha256.h"

namespace vesperlanthorn::command {

using studies::Sha256;

namespace {

std::string digest(const std::string& bytes, std::size_t piece, bool extensions) {
    Sha256 seal(extensions);
    for (std::size_t at = 0; at < bytes.size(); at += piece) seal.add(std::string_view(bytes).substr(at, piece));
    return seal.hex();
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    const struct {
        std::string bytes;
        const char* hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{63}, std::size_t{64},
                                        std::size_t{65}, c.bytes.size() + 1}) {
            // Portable, and with the processor's SHA extensions when it has them.
            for (const bool extensions : {false, true}) {
                EXPECT_EQ(c.hex, digest(c.bytes, piece, extensions))
                    << piece << "-byte pieces, " << (extensions && Sha256::accelerated() ? "SHA extensions" : "portable");
            }
        }
    }
}

}  // namespace
}  // namespace vesperlanthorn::command
