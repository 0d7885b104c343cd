// SPDX-License-Identifier: Apache-2.0
#include "base/random.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/z85.hpp"

namespace orm::random {
namespace {

// Fills buffers with random bytes from the operating system and turns them into integers or Z85
// text. fill hands this system call to detail::fill_from, which loops until the span is full and
// moves on to read_device only when the kernel lacks the call. next_u32 and z85_token return the
// error from fill before using a byte. After a failure the span may be partly written, so callers
// must check the Status.
long system_getrandom(void* buffer, std::size_t length, unsigned flags) {
    return ::syscall(SYS_getrandom, buffer, length, flags);
}

Status read_device(std::span<std::uint8_t> out, const char* device_path) {
    const int fd = ::open(device_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::string("cannot open ") + device_path + ": " + std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The message is built before close, which may change errno.
            const std::string reason =
                n == 0 ? std::string("unexpected end of file") : std::strerror(errno);
            ::close(fd);
            return fail(std::string("cannot read ") + device_path + ": " + reason);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return {};
}

}  // namespace

namespace detail {

Status fill_from(std::span<std::uint8_t> out, GetrandomFn getrandom_fn, const char* device_path) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Flags of 0 make the call wait until the kernel's pool has been seeded. It may deliver
        // fewer bytes than asked, hence the loop.
        const long n = getrandom_fn(out.data() + done, out.size() - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Kernels before 3.17 lack the call; only then is the device the source.
        if (n < 0 && errno == ENOSYS) return read_device(out.subspan(done), device_path);
        return fail(std::string("getrandom failed: ") +
                    (n < 0 ? std::strerror(errno) : "no bytes returned"));
    }
    return {};
}

}  // namespace detail

Status fill(std::span<std::uint8_t> out) {
    return detail::fill_from(out, system_getrandom, "/dev/urandom");
}

Result<std::uint32_t> next_u32() {
    std::uint8_t bytes[4];
    ORM_TRY_STATUS(fill(bytes));
    std::uint32_t value = 0;
    // The byte order does not matter for random bits.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

Result<std::string> z85_token(std::size_t byte_count) {
    // Z85 turns 4 bytes into 5 characters. A count of 0 passes, and fill then makes no system
    // call.
    if (byte_count % 4 != 0) return fail("a Z85 token needs a multiple of 4 bytes");
    std::vector<std::uint8_t> bytes(byte_count);
    ORM_TRY_STATUS(fill(bytes));
    return z85_encode(bytes);
}

}  // namespace orm::random
