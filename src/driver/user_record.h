#pragma once
// The caller's record in the users file SFUSERS.DAT: read, upgraded under a
// byte-range lock, read back and reported.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace driver {

inline constexpr std::size_t kUserRecordSize = 315;
/// Offsets of the fields the program interprets; every other byte is kept.
inline constexpr std::size_t kNameOffset = 0;  // length byte, then characters
inline constexpr std::size_t kSecurityLevelOffset = 114;
inline constexpr std::size_t kMinutesOffset = 134;

/// One record of the users file, as its raw bytes.
using UserRecord = std::array<uint8_t, kUserRecordSize>;

/// The name: as many characters after the length byte as it says.
std::string Name(const UserRecord& record);
/// The security level: signed 16-bit little-endian at offset 114.
int16_t SecurityLevel(const UserRecord& record);
void SetSecurityLevel(UserRecord& record, int16_t level);
/// The caller's minutes: signed 16-bit little-endian at offset 134.
int16_t Minutes(const UserRecord& record);
void SetMinutes(UserRecord& record, int16_t minutes);

/// Upgrades record `user_number` of "SfUsers.dat" in the current directory to
/// the level `new_level` with `add_time` more minutes (the sum keeps its low
/// 16 bits), and returns the record as read back. Waits up to 10 s while
/// other nodes refuse the file; every failure reports itself and ends the
/// run. `meanwhile` is done during the wait after "Now Updating…", while
/// nothing else happens.
UserRecord UpdateUserRecord(int16_t new_level, int32_t add_time,
                            int16_t user_number,
                            const std::function<void()>& meanwhile = {});

/// Five rising speaker tones, 700 to 1100 Hz, 100 ms each, then silence.
void AttentionTones();

}  // namespace driver
