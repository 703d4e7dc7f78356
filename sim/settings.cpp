// The simulator's options as a user writes them: the real ECU's defaults,
// the zero-delay line, and the settings language ("name=value,..." in
// CORVANE_SIM and corvane-sim's --sim) with its table, which also gives
// corvane-sim its options and their help.
#include "sim/sim.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/number.h"

// Fills, alters and parses sim_options. A caller sets the defaults first, because parsing writes
// only the fields its text names. sim_parse_options cuts the text at commas and each piece at its
// first '=', looks the name up in SIM_SETTINGS and hands the value to sim_apply_setting, which
// takes the accepted range and the field's type from the entry's unit. Settings take effect from
// left to right, so a later one overrides an earlier one, and those before a refused one stay
// applied.
void sim_default_options(sim_options *options)
{
    *options = sim_options{};
    // Fields not assigned below keep what sim_options{} gave them, so a struct that was used
    // before carries nothing over.
    options->echo = true;
    options->break_on_line = true;
    options->ecu_present = true;
    options->byte_us = 2083;
    options->bit_tolerance_pct = 20;
    options->w1_us = 100000;
    options->w2_us = 10000;
    options->w3_us = 5000;
    options->w4_us = 50000;
    options->resync_us = 230000;
    options->resync_count = 3;
    options->first_block_us = 30000;
    options->gap_us = 3000;
    options->response_us = 10000;
    options->ack_timeout_us = 55000;
    // A real ECU drops the session when no block comes for about a second.
    options->session_timeout_us = 1000000;
    options->key1 = 0x01;
    options->key2 = 0x8A;
    options->seed = 1;
    options->engine_model = true;
    // Inverts every bit of a wrong byte unless xor is set as well.
    options->wrong_xor = 0xFF;
    options->late_echo_us = 50000;
}

// The waiting limits (w4, resync, timeout, session) are left alone. As it overwrites the fields,
// order counts in a settings text: "zero_delay=1,w1=5" ends with w1 at 5000 us,
// "w1=5,zero_delay=1" with 0.
void sim_zero_delays(sim_options *options)
{
    options->byte_us = 0;
    options->w1_us = 0;
    options->w2_us = 0;
    options->w3_us = 0;
    options->first_block_us = 0;
    options->gap_us = 0;
    options->response_us = 0;
}

// In the order corvane-sim's --help lists them; a help text fits in 53
// columns beside the option.
const sim_setting SIM_SETTINGS[] = {
    {"byte", SIM_UNIT_US, offsetof(sim_options, byte_us), "one byte on the line (2083 at 4800 baud)"},
    {"w1", SIM_UNIT_MS, offsetof(sim_options, w1_us), "end of the address to the sync byte"},
    {"w2", SIM_UNIT_MS, offsetof(sim_options, w2_us), "sync byte to key byte 1"},
    {"w3", SIM_UNIT_MS, offsetof(sim_options, w3_us), "key byte 1 to key byte 2"},
    {"first", SIM_UNIT_MS, offsetof(sim_options, first_block_us), "complement of key byte 2 to the first ident frame"},
    {"gap", SIM_UNIT_MS, offsetof(sim_options, gap_us), "the ECU's gap before each complement and next byte"},
    {"delay", SIM_UNIT_MS, offsetof(sim_options, response_us), "end of a request to the first byte of the reply"},
    {"zero_delay", SIM_UNIT_ZERO_DELAY, 0, "byte, w1-w3, first, gap and delay 0; time-outs kept"},
    {"w4", SIM_UNIT_MS, offsetof(sim_options, w4_us), "how long the ECU waits for the key's complement"},
    {"resync", SIM_UNIT_MS, offsetof(sim_options, resync_us), "key byte 2 to the sync sent again without complement"},
    {"repeats", SIM_UNIT_NUMBER, offsetof(sim_options, resync_count), "sync and key bytes sent again before giving up"},
    {"timeout", SIM_UNIT_MS, offsetof(sim_options, ack_timeout_us),
     "how long either side is waited for within a frame"},
    {"session", SIM_UNIT_MS, offsetof(sim_options, session_timeout_us),
     "no tester frame this long ends the session; 0 never"},
    {"tolerance", SIM_UNIT_PER_CENT, offsetof(sim_options, bit_tolerance_pct),
     "accepted deviation of a 5-baud bit from 200 ms"},
    {"echo", SIM_UNIT_SWITCH, offsetof(sim_options, echo), "the interface returns every byte written"},
    {"purge_wakes", SIM_UNIT_SWITCH, offsetof(sim_options, purge_wakes),
     "a purge is a correct wake-up (a line without break)"},
    {"latency", SIM_UNIT_MS, offsetof(sim_options, latency_us),
     "received bytes passed on in batches this often; 0 none"},
    {"echo_xor", SIM_UNIT_BYTE, offsetof(sim_options, echo_xor), "each echo comes back XORed with this (0: unchanged)"},
    {"break", SIM_UNIT_SWITCH, offsetof(sim_options, break_on_line), "a break asked for reaches the line"},
    {"break_cut", SIM_UNIT_MS, offsetof(sim_options, break_cut_us), "a break ends on its own after this long; 0 never"},
    {"lost_echoes", SIM_UNIT_NUMBER, offsetof(sim_options, lost_echoes),
     "echoes of these writes lost (bit 0: the first write)"},
    {"late_echoes", SIM_UNIT_NUMBER, offsetof(sim_options, late_echoes),
     "echoes of these writes late (bit 0: the first write)"},
    {"late_by", SIM_UNIT_MS, offsetof(sim_options, late_echo_us), "how late those echoes come (50)"},
    {"break_byte", SIM_UNIT_BYTE, offsetof(sim_options, break_byte), "what a break is received as (0x00)"},
    {"elm327", SIM_UNIT_SWITCH, offsetof(sim_options, elm327), "an ELM327: no echo; answers ATI at 38400 baud"},
    {"ecu", SIM_UNIT_SWITCH, offsetof(sim_options, ecu_present), "an ECU answers the wake-up"},
    {"key1", SIM_UNIT_BYTE, offsetof(sim_options, key1), "the ECU's first key byte"},
    {"key2", SIM_UNIT_BYTE, offsetof(sim_options, key2), "the ECU's second key byte"},
    {"engine", SIM_UNIT_SWITCH, offsetof(sim_options, engine_model), "the engine model moves the RAM image"},
    {"seed", SIM_UNIT_NUMBER, offsetof(sim_options, seed), "the engine model's jitter"},
    {"silent", SIM_UNIT_SPOT, offsetof(sim_options, silent_from), "the ECU says nothing from there until a wake-up"},
    {"wrong", SIM_UNIT_SPOT, offsetof(sim_options, wrong_byte), "those ECU bytes go out XORed with xor"},
    {"xor", SIM_UNIT_BYTE, offsetof(sim_options, wrong_xor), "what wrong bytes are XORed with (255)"},
    {"odd", SIM_UNIT_SPOT_LENGTH, offsetof(sim_options, odd_length), "that frame carries this length byte"},
    {"endless_faults", SIM_UNIT_SWITCH, offsetof(sim_options, endless_faults),
     "the fault memory read never reaches its end"},
    {"fault_turn", SIM_UNIT_TURN, offsetof(sim_options, fault_turn_ecu),
     "after the ACK of a fault frame: console or ecu"},
    {"endless_ident", SIM_UNIT_SWITCH, offsetof(sim_options, endless_ident),
     "only empty identification frames after the first"},
    {"trace", SIM_UNIT_PATH, offsetof(sim_options, trace_path), "the line as the ECU sees it, in the --trace format"},
    {"replay_trace", SIM_UNIT_PATH, offsetof(sim_options, replay_path),
     "the ECU's side of a corvane --trace file, played back"},
};
// Stops the build when an entry is added or removed without changing the count declared for the
// table.
static_assert(sizeof SIM_SETTINGS / sizeof SIM_SETTINGS[0] == SIM_SETTING_COUNT, "SIM_SETTING_COUNT is the table's");

namespace {

// The largest count of milliseconds whose microseconds still fit a uint32_t: 4294967 ms is
// 4294967000 us, while 4294968 ms would wrap.
constexpr uint64_t MAX_MS = UINT32_MAX / 1000;

// Decimal, or hex after 0x; no sign, nothing after the digits.
bool parse_number(const char *text, size_t len, uint64_t max, uint64_t *value, const char *unit = nullptr,
                  char *why = nullptr, size_t why_size = 0)
{
    // Zero is the least value for every setting; max is inclusive. Callers that word their own
    // error leave why null.
    const number_rule rule = {NUMBER_DECIMAL_OR_HEX, 0, max, 0, unit};
    return number_read(text, len, rule, value, why, why_size);
}
struct spot_name {
    const char *name;
    sim_spot_kind kind;
};
// What KIND may be in a spot. The whole name has to match, in lower case.
const spot_name SPOT_NAMES[] = {
    {"any", SIM_AT_ANY_BYTE},          {"handshake", SIM_AT_HANDSHAKE}, {"ident", SIM_AT_IDENT_FRAME},
    {"ram", SIM_AT_RAM_REPLY},         {"fault", SIM_AT_FAULT_FRAME},   {"ack", SIM_AT_ACK_FRAME},
    {"complement", SIM_AT_COMPLEMENT},
};

// "*" or a number.
bool parse_index(const char *text, size_t len, uint32_t *value)
{
    // The star counts only when it stands alone; "*1" goes on to the number reader and is refused
    // there.
    if (len == 1 && text[0] == '*') {
        *value = SIM_EVERY;
        return true;
    }
    uint64_t v = 0;
    // SIM_EVERY itself is kept for the star, so a written number can reach only one below it.
    if (!parse_number(text, len, SIM_EVERY - 1, &v))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// KIND:FRAME:LAST, LAST being a byte position or, for odd, the length.
bool parse_spot(const char *text, size_t len, sim_spot *spot, uint32_t *last)
{
    // The search is bounded by len because the value need not end in a terminator: in a settings
    // text, the next setting follows it.
    const char *colon1 = static_cast<const char *>(std::memchr(text, ':', len));
    if (colon1 == nullptr)
        return false;
    // For "ram:2:5", len is 7 and colon1 is at 3, so rest_len is 3 ("2:5"), name_len 3 and
    // last_len 1. A third colon would stay in the last part and fail as a number.
    size_t rest_len = len - static_cast<size_t>(colon1 + 1 - text);
    const char *colon2 = static_cast<const char *>(std::memchr(colon1 + 1, ':', rest_len));
    if (colon2 == nullptr)
        return false;
    size_t name_len = static_cast<size_t>(colon1 - text);
    bool named = false;
    for (const spot_name &n : SPOT_NAMES) {
        // The lengths are compared first, or "id" would pass as a prefix of "ident".
        if (std::strlen(n.name) == name_len && std::strncmp(text, n.name, name_len) == 0) {
            spot->kind = n.kind;
            named = true;
        }
    }
    size_t last_len = len - static_cast<size_t>(colon2 + 1 - text);
    // On failure, spot may already be partly written, so the caller parses into a local one.
    return named && parse_index(colon1 + 1, static_cast<size_t>(colon2 - colon1 - 1), &spot->frame) &&
           parse_index(colon2 + 1, last_len, last);
}

// The member a setting's field names, of the type its unit gives it.
template <typename T> T *member(sim_options *options, const sim_setting *setting)
{
    // The table holds only a byte offset, so the compiler can't check T. An entry's unit has to
    // fit its field: uint32_t for times and numbers, uint8_t for bytes, bool for switches and
    // turns. For a path, T is char and the result points to the first character.
    return reinterpret_cast<T *>(reinterpret_cast<char *>(options) + setting->field);
}
}  // namespace

// The name is len characters and needs no terminator. The result points into the static table, so
// nobody frees it; an unknown or empty name gives null.
const sim_setting *sim_find_setting(const char *name, size_t len)
{
    for (const sim_setting &s : SIM_SETTINGS)
        if (std::strlen(s.name) == len && std::strncmp(s.name, name, len) == 0)
            return &s;
    return nullptr;
}

// The value is len characters, not necessarily terminated. Each case writes to the options only
// after the whole value has passed its checks, so a refused value leaves them as they were.
bool sim_apply_setting(const sim_setting *setting, const char *value, size_t len, sim_options *o, char *err,
                       size_t err_size)
{
    uint64_t v = 0;
    switch (setting->unit) {
    case SIM_UNIT_MS:
        // Written in milliseconds but stored in microseconds: "w1=100" stores 100000.
        if (!parse_number(value, len, MAX_MS, &v, "ms", err, err_size))
            return false;
        *member<uint32_t>(o, setting) = static_cast<uint32_t>(v * 1000);
        return true;
    case SIM_UNIT_US:
    case SIM_UNIT_PER_CENT:
    case SIM_UNIT_NUMBER: {
        const char *unit = setting->unit == SIM_UNIT_US ? "us" : nullptr;
        if (!parse_number(value, len, UINT32_MAX, &v, unit, err, err_size))
            return false;
        *member<uint32_t>(o, setting) = static_cast<uint32_t>(v);
        return true;
    }
    case SIM_UNIT_BYTE:
        if (!parse_number(value, len, 0xFF, &v, nullptr, err, err_size))
            return false;
        *member<uint8_t>(o, setting) = static_cast<uint8_t>(v);
        return true;
    case SIM_UNIT_SWITCH:
        // No reason is asked of the number reader, since the text below names both accepted
        // values.
        if (!parse_number(value, len, 1, &v)) {
            snprintf(err, err_size, "not 0 (off) or 1 (on)");
            return false;
        }
        *member<bool>(o, setting) = v != 0;
        return true;
    case SIM_UNIT_SPOT:
    case SIM_UNIT_SPOT_LENGTH: {
        sim_spot spot{};
        uint32_t last = 0;
        bool length = setting->unit == SIM_UNIT_SPOT_LENGTH;
        // Both units share one form and differ in the last part. A length has to fit the uint8_t
        // it is stored in, hence the limit of 0xFF.
        if (!parse_spot(value, len, &spot, &last) || (length && last > 0xFF)) {
            snprintf(err, err_size, "not KIND:FRAME:%s", length ? "LENGTH" : "BYTE");
            return false;
        }
        if (length) {
            // The one setting of this unit: the odd length.
            *member<sim_spot>(o, setting) = sim_spot{spot.kind, spot.frame, 0};
            // The entry's offset leads only to the spot, so the length goes to its own field by
            // name: "odd=ident:0:15" stores frame 0 and length 15.
            o->odd_length_value = static_cast<uint8_t>(last);
        } else {
            spot.byte = last;
            *member<sim_spot>(o, setting) = spot;
        }
        return true;
    }
    case SIM_UNIT_PATH: {
        // One character is kept for the terminator, so a path of exactly SIM_PATH_SIZE characters
        // is refused.
        if (len >= SIM_PATH_SIZE) {
            snprintf(err, err_size, "path longer than %zu characters", SIM_PATH_SIZE - 1);
            return false;
        }
        char *path = member<char>(o, setting);
        std::memcpy(path, value, len);
        path[len] = '\0';
        return true;
    }
    case SIM_UNIT_ZERO_DELAY:
        // A 0 is refused because the delays overwritten by an earlier 1 are not kept and could not
        // be brought back.
        if (!parse_number(value, len, 1, &v) || v != 1) {
            snprintf(err, err_size, "only 1");
            return false;
        }
        sim_zero_delays(o);
        return true;
    case SIM_UNIT_TURN: {
        // Comparing the length as well keeps shortened words such as "con" from passing.
        bool console = len == 7 && std::strncmp(value, "console", len) == 0;
        bool ecu = len == 3 && std::strncmp(value, "ecu", len) == 0;
        if (!console && !ecu) {
            snprintf(err, err_size, "not console or ecu");
            return false;
        }
        *member<bool>(o, setting) = ecu;
        return true;
    }
    }
    return false;
}

// Null text counts as empty and succeeds without changing the options.
bool sim_parse_options(const char *text, sim_options *o, char *err, size_t err_size)
{
    // Success leaves an empty message; a buffer of size zero is not touched.
    if (err_size)
        err[0] = '\0';
    const char *p = text ? text : "";
    while (*p) {
        // A comma ends the piece wherever it stands, so a path given this way cannot contain one.
        const char *end = std::strchr(p, ',');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a search, not a copy
        const char *eq = static_cast<const char *>(std::memchr(p, '=', len));
        // Empty pieces are skipped, so doubled, leading or trailing commas do no harm. This has to
        // come before the check for '=', which would report them as settings without a value.
        if (len == 0) {
            p += end ? 1 : 0;
            continue;
        }
        if (eq == nullptr) {
            snprintf(err, err_size, "setting without a value: %.*s", static_cast<int>(len), p);
            return false;
        }
        // In "w1=5", len is 4 and key_len 2, which leaves one character of value. Only the first
        // '=' divides, so a path may hold more of them.
        size_t key_len = static_cast<size_t>(eq - p);
        const sim_setting *setting = sim_find_setting(p, key_len);
        if (setting == nullptr) {
            snprintf(err, err_size, "unknown setting: %.*s", static_cast<int>(key_len), p);
            return false;
        }
        // The reason gets its own buffer because the message in err puts the setting as written in
        // front of it.
        char why[80];
        if (!sim_apply_setting(setting, eq + 1, len - key_len - 1, o, why, sizeof why)) {
            snprintf(err, err_size, "%.*s: %s", static_cast<int>(len), p, why);
            return false;
        }
        // Steps over the comma if there was one; after the last piece, p rests on the terminator
        // and the loop ends.
        p += len + (end ? 1 : 0);
    }
    return true;
}
