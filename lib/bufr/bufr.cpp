// BUFR section 3 and 4 codec.
#include "bufr/bufr.h"

#include "base/memory.h"
#include "base/status.h"
#include "bufr/bitio.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The value array being built and its room, in values.
varfl* building_array = nullptr;
// The array VAL_TO_ARRAY last started or grew, and its room; only that array may be passed back to
// it.
int32_t building_capacity = 0;
// The first allocation's room; each growth then doubles the room up to BUFR_MAX_VALUES.
constexpr int32_t VALUES_STEP = 100;

}  // namespace

// A null *values starts a new array and resets *count to 0. Otherwise it must be the array being
// built, with *count no larger than its room. Returns 1 when the value was stored, 0 otherwise.
int VAL_TO_ARRAY(varfl** values, varfl value, int32_t* count) {
    if (*values == nullptr) {
        auto* array = static_cast<varfl*>(std::calloc(VALUES_STEP, sizeof(varfl)));
        if (array == nullptr) {
            report_status(status_from_errno_text(ENOMEM, 1, "VAL_TO_ARRAY()"));
            return 0;
        }
        *values = array;
        *count = 0;
        building_array = array;
        building_capacity = VALUES_STEP;
    } else if (*values != building_array || *count < 0 || *count > building_capacity) {
        std::fprintf(stderr, "VAL_TO_ARRAY: not the value array being built\n");
        return 0;
    }
    // Room runs 100, 200, 400 and so on, and the last step is cut to BUFR_MAX_VALUES.
    if (*count == building_capacity) {
        if (building_capacity >= BUFR_MAX_VALUES) {
            std::fprintf(stderr, "VAL_TO_ARRAY failed in file %s, line %d\n", "bufr.cpp", __LINE__);
            std::fprintf(stderr, "Too many values for one array of varfl\n");
            return 0;
        }
        int64_t grown = static_cast<int64_t>(building_capacity) * 2;
        if (grown > BUFR_MAX_VALUES) grown = BUFR_MAX_VALUES;
        // On failure *values still points at the old array, so the values stored so far are kept
        // for the caller to free.
        auto* array = static_cast<varfl*>(std::realloc(*values, static_cast<size_t>(grown) * sizeof(varfl)));
        if (array == nullptr) {
            report_status(status_from_errno_text(ENOMEM, 2, "VAL_TO_ARRAY(): %d values", static_cast<int32_t>(grown)));
            return 0;
        }
        // A decoded image holds millions of values: their pages are faulted
        // in at once rather than one by one as the zero-fill touches them.
        const size_t held = static_cast<size_t>(building_capacity) * sizeof(varfl);
        const size_t bytes = static_cast<size_t>(grown) * sizeof(varfl);
        prepare_block_for_fill(array, bytes, held);
        // Zeroes only the part realloc added, from the old byte count to the new one.
        std::memset(static_cast<void*>(array + building_capacity), 0, bytes - held);
        *values = array;
        building_array = array;
        building_capacity = static_cast<int32_t>(grown);
    }
    (*values)[(*count)++] = value;
    return 1;
}

namespace {

// Coding registers.
int32_t width_register = 128;
// A register value of 128 means no change, because coding_of adds register minus 128. Operator 2
// 01 131 makes each element 3 bits wider, and y 0 resets to 128. The registers keep their values
// across walks until bufr_reset_registers is called.
int32_t scale_register = 128;
// Nonzero: walk_element puts a field of this many bits before each element except 0 31 021.
int32_t associated_width = 0;

// Date and time captured while encoding.
int captured[5] = {0, 0, 0, 0, 0};

// Handles of the sections being built or read, -1 outside.
int section3_out = -1;
// The output handles are set only inside bufr_encode_data_sections_in_pieces; bufr_code_value
// refuses to run while section4_out is -1.
int section4_out = -1;
// Set only inside bufr_decode_data_sections_diverted; bits_left reports 0 while it is -1.
int section4_in = -1;

// The largest byte count the 24-bit length at the start of a section can hold.
constexpr int32_t SECTION_LENGTH_MAX = (1 << 24) - 1;

// What a walk does with an element: encode a value from the array, or
// decode one from section 4.
struct walk_context {
    // Handles one element value through the table entry; false stops.
    bool (*element)(walk_context* context, int table_index);
    // Units left to consume (values or bits); a delayed count above it
    // cannot be met by a group that holds an element.
    int64_t (*room)(const walk_context* context);
    // walk_replication reads this straight after walking a delayed replication's factor
    // descriptor, to get the count.
    varfl last_value = 0;  // the value handled last (a delayed count)
    // Encoding.
    const varfl* values = nullptr;
    int32_t value_count = 0;
    // Points at the caller's index: it moves one place per value taken, and is reset to 0 for each
    // new piece.
    int32_t* index = nullptr;
    bufr_value_handler handler = nullptr;
    // Non-null: values holds only the current piece, and more values come through next_piece.
    bufr_value_pieces* pieces = nullptr;  // null: values is the whole list
    // Decoding.
    varfl** out = nullptr;
    int32_t* out_count = nullptr;
    // Null for plain decoding; walk_top_diverted asks it, descriptor by descriptor, where the
    // values go.
    bufr_value_diversion* diversion = nullptr;
    bool diverting = false;  // the values of this top-level descriptor go to diversion
};

// Lookups of the walk, remembered per descriptor for the current walk (a
// coded image repeats the same few descriptors millions of times).
struct resolved {
    // The slot counts as filled only while this equals lookup_stamp, so raising lookup_stamp
    // empties every slot at once.
    uint32_t stamp;
    // -1 when there is no sequence. When a sequence is found, element stays -1 and is not looked
    // up.
    int16_t sequence;
    int16_t element;
};
// F takes 2 bits, X 6 and Y 8, so each valid descriptor has its own slot in a 16-bit key.
constexpr std::size_t LOOKUP_SLOTS = std::size_t{1} << 16;
// Taken at the first walk rather than held in the program image: a program
// whose image alone nearly fills a tight address-space limit cannot even be
// started there, and the kernel then ends it with a crash instead of the
// loader's refusal.
resolved* lookups = nullptr;
uint32_t lookup_stamp = 0;

// Starts a walk's lookups; false (reported) when their table cannot be had.
bool new_lookups() {
    // Allocated on the first walk and kept for the rest of the process.
    if (lookups == nullptr) {
        lookups = static_cast<resolved*>(std::calloc(LOOKUP_SLOTS, sizeof(resolved)));
        if (lookups == nullptr) {
            report_status(status_from_errno_text(ENOMEM, 1, "new_lookups()"));
            return false;
        }
    }
    // After 2^32 walks the stamp would come back to 0 and match slots never filled. So every slot
    // is cleared and counting starts again at 1.
    if (++lookup_stamp == 0) {
        for (std::size_t i = 0; i < LOOKUP_SLOTS; ++i) lookups[i].stamp = 0;
        lookup_stamp = 1;
    }
    return true;
}

resolved resolve(const bufr_descriptor& d) {
    // Fields outside their bit ranges have no slot. Neither a sequence nor an element is found, so
    // walk treats the descriptor as an operator, a replication or an unknown one.
    if (d.f < 0 || d.f > 3 || d.x < 0 || d.x > 63 || d.y < 0 || d.y > 255) return {0, -1, -1};
    // For 3 01 005 the key is (3 << 14) | (1 << 8) | 5 = 49413.
    resolved& r = lookups[(d.f << 14) | (d.x << 8) | d.y];
    if (r.stamp != lookup_stamp) {
        r.stamp = lookup_stamp;
        // A lookup is reused only within one walk, so each walk looks up against the tables loaded
        // at that time.
        r.sequence = static_cast<int16_t>(bufr_find_sequence(d.f, d.x, d.y));
        r.element = static_cast<int16_t>(r.sequence >= 0 ? -1 : bufr_find_element(d.f, d.x, d.y));
    }
    return r;
}

bool is_associated_exempt(const bufr_table_entry* e) {
    // 0 31 021 never gets an associated field in front of it.
    return e->f == 0 && e->x == 31 && e->y == 21;
}

// An element's entry with its width and scale under the registers; the
// dummy (an associated field) carries its own width and no scale.
struct coding {
    bufr_table_entry* entry;
    int32_t width;
    int32_t scale;
    bool dummy;
};

// The index equal to bufr_table_count() is the dummy slot that walk_element fills for associated
// fields. An element of width 12 and scale 1, under registers 130 and 126, codes with width 14 and
// scale -1.
coding coding_of(int table_index) {
    bufr_table_entry* e = bufr_table_entry_at(table_index);
    if (e == nullptr) return {nullptr, 0, 0, false};
    if (table_index == bufr_table_count()) return {e, e->element.width, 0, true};
    return {e, e->element.width + width_register - 128, e->element.scale + scale_register - 128, false};
}

bool width_in_range(int32_t width, const bufr_table_entry* e) {
    // bitio moves at most 32 bits at a time, and a field needs at least one bit.
    if (width >= 1 && width <= 32) return true;
    std::fprintf(stderr, "Data width of %d bits cannot be coded (Datadesc.=%2d%3d%4d) !\n", width, e->f, e->x, e->y);
    return false;
}

// True when walking entries a to b would handle an element.
bool holds_element(const bufr_descriptor* list, int32_t a, int32_t b, int depth) {
    // Answers true so that the caller goes on to walk, which then reports the nesting as too deep.
    if (depth > BUFR_MAX_NESTING) return true;  // the walk itself refuses it
    for (int32_t i = a; i <= b; ++i) {
        const resolved r = resolve(list[i]);
        // A sequence may have several definitions chained by bufr_next_sequence; all of them are
        // checked, as walk expands all of them.
        for (int s = r.sequence; s >= 0; s = bufr_next_sequence(s)) {
            const bufr_sequence_def& q = bufr_table_entry_at(s)->sequence;
            if (holds_element(q.members, 0, q.member_count - 1, depth + 1)) return true;
        }
        if (r.element >= 0) return true;
    }
    return false;
}

bool walk(walk_context* context, const bufr_descriptor* list, int32_t first, int32_t last, int depth);

bool walk_element(walk_context* context, int table_index) {
    const bufr_table_entry* e = bufr_table_entry_at(table_index);
    // The associated field is handled before its element, through the dummy slot.
    if (associated_width != 0 && !is_associated_exempt(e)) {
        if (associated_width < 0 || associated_width > 32) {
            std::fprintf(stderr, "Associated field of %d bits cannot be coded (Datadesc.=%2d%3d%4d) !\n",
                         associated_width, e->f, e->x, e->y);
            return false;
        }
        // The dummy slot is shared, so its width is set again before each use.
        const int dummy = bufr_table_count();
        bufr_table_entry* d = bufr_table_entry_at(dummy);
        d->element.scale = 0;
        d->element.reference = 0;
        d->element.width = associated_width;
        if (!context->element(context, dummy)) return false;
    }
    // The width is checked with the register applied; decode_element then reads exactly that many
    // bits.
    if (!width_in_range(e->element.width + width_register - 128, e)) return false;
    return context->element(context, table_index);
}

bool walk_replication(walk_context* context, const bufr_descriptor* list, int32_t at, int32_t last, int depth,
                      int32_t* next) {
    const bufr_descriptor& d = list[at];
    // Y = 0 marks delayed replication: the next descriptor carries the count, and the group
    // follows it. For 1 02 000 at 4, the factor is at 5, the group is 6 to 7, and the walk goes on
    // at 8. For 1 03 002 at 4, the group 5 to 7 runs twice.
    const bool delayed = d.y == 0;
    const int32_t group_first = at + 1 + (delayed ? 1 : 0);
    const int32_t group_last = group_first + d.x - 1;
    if ((delayed && at + 1 > last) || group_last > last) {
        std::fprintf(stderr, "Replication past the end of the descriptor list (F=%d, X=%d, Y=%d) !\n", d.f, d.x, d.y);
        return false;
    }
    int64_t count = d.y;
    if (delayed) {
        // Walking the factor descriptor alone takes one value: from the array when encoding, from
        // section 4 when decoding.
        if (!walk(context, list, at + 1, at + 1, depth + 1)) return false;
        const varfl factor = context->last_value;
        // NaN and negative counts fail this test, and the upper bound keeps the cast to int64_t
        // defined.
        if (!(factor >= 0 && factor < 9.2e18)) {
            std::fprintf(stderr, "Bad replication count (F=%d, X=%d, Y=%d) !\n", d.f, d.x, d.y);
            return false;
        }
        count = static_cast<int64_t>(factor);
    }
    // X = 0 or a count of 0 walks no group, but the walk still steps past the group's place.
    if (count > 0 && group_last >= group_first) {
        // holds_element is given depth + 1, as the group's walk will be.
        if (!holds_element(list, group_first, group_last, depth + 1)) {
            // Operators only: walking them again changes nothing.
            count = 1;
        } else if (count > context->room(context)) {
            std::fprintf(stderr, "Replication count %lld exceeds the data left (F=%d, X=%d, Y=%d) !\n",
                         static_cast<long long>(count), d.f, d.x, d.y);
            return false;
        }
        for (int64_t k = 0; k < count; ++k) {
            if (!walk(context, list, group_first, group_last, depth + 1)) return false;
        }
    }
    *next = group_last + 1;
    return true;
}

bool walk(walk_context* context, const bufr_descriptor* list, int32_t first, int32_t last, int depth) {
    if (depth > BUFR_MAX_NESTING) {
        std::fprintf(stderr, "Descriptors nested deeper than %d levels !\n", BUFR_MAX_NESTING);
        return false;
    }
    int32_t i = first;
    while (i <= last) {
        const bufr_descriptor& d = list[i];
        const resolved r = resolve(d);
        int s = r.sequence;
        // A sequence descriptor is replaced by its members, walked one level deeper, for each
        // chained definition.
        if (s >= 0) {
            for (; s >= 0; s = bufr_next_sequence(s)) {
                const bufr_sequence_def& q = bufr_table_entry_at(s)->sequence;
                if (!walk(context, q.members, 0, q.member_count - 1, depth + 1)) return false;
            }
            ++i;
            continue;
        }
        const int e = r.element;
        if (e >= 0) {
            if (!walk_element(context, e)) return false;
            ++i;
            continue;
        }
        if (d.f == 1) {
            // walk_replication sets i to the first descriptor after the group.
            if (!walk_replication(context, list, i, last, depth, &i)) return false;
            continue;
        }
        // 2 01 and 2 02 set the width and scale registers, with Y = 0 resetting them to 128; 2 04
        // sets the associated field width, where 0 ends it.
        if (d.f == 2 && (d.x == 1 || d.x == 2 || d.x == 4)) {
            if (d.x == 1) width_register = d.y == 0 ? 128 : d.y;
            if (d.x == 2) scale_register = d.y == 0 ? 128 : d.y;
            if (d.x == 4) associated_width = d.y;
            ++i;
            continue;
        }
        // Any other descriptor stops the walk.
        std::fprintf(stderr, "Unknown data descriptor found: F=%d, X=%d, Y=%d !\n", d.f, d.x, d.y);
        return false;
    }
    return true;
}

// The top-level walk of a decoding with a diversion: each top-level
// descriptor (a replication with its factor and group) is walked on its
// own, exactly as walk steps over it, with the diversion asked first.
bool walk_top_diverted(walk_context* context, const bufr_descriptor* list, int32_t first, int32_t last) {
    bufr_value_diversion* v = context->diversion;
    int32_t i = first;
    while (i <= last) {
        const bufr_descriptor& d = list[i];
        const resolved r = resolve(d);
        int64_t end = i;
        // For 1 03 000 at i, end is i + 4: the factor descriptor and the three group members.
        // Sequences, elements and operators end at i.
        if (r.sequence < 0 && r.element < 0 && d.f == 1) end = static_cast<int64_t>(i) + d.x + (d.y == 0 ? 1 : 0);
        // A group past the list is walk_replication's to refuse.
        if (end > last) end = last;
        // Told the index and the number of values stored so far. A negative answer stops; a
        // positive one sends this descriptor's values to take; zero stores them in the array.
        const int choice = v->divert(v->state, list, i, *context->out_count);
        if (choice < 0) {
            v->stopped = 1;
            return false;
        }
        context->diverting = choice > 0;
        // Each top-level descriptor is walked from depth 0, as the plain walk would start it.
        if (!walk(context, list, i, static_cast<int32_t>(end), 0)) return false;
        if (context->diverting) {
            context->diverting = false;
            // done is called once per diverted descriptor; returning 0 stops the decoding.
            if (v->done(v->state) == 0) {
                v->stopped = 1;
                return false;
            }
        }
        i = static_cast<int32_t>(end) + 1;
    }
    return true;
}

// 10 to the power n, in extended precision; the common exponents come
// from a table filled once, since every value of a walk needs one.
constexpr int32_t POWERS = 40;
// Filled on the first call to power_of_ten.
long double powers[POWERS + 1];
bool powers_ready = false;

long double power_of_ten(int32_t n) {
    if (n >= 0 && n <= POWERS) {
        if (!powers_ready) {
            long double p = 1.0L;
            for (int32_t i = 0; i <= POWERS; ++i, p *= 10.0L) powers[i] = p;
            powers_ready = true;
        }
        return powers[n];
    }
    // Negative exponents and those above 40 are computed on every call.
    return std::pow(10.0L, static_cast<long double>(n));
}

// ---- encoding ----

// Moves on to the next piece once the current one is used up; false when
// the pieces' supplier stops the walk or hands over more than it announced.
bool next_piece(walk_context* context) {
    bufr_value_pieces* pieces = context->pieces;
    // Loops only while values were announced and the current piece is used up, so an index still
    // inside the piece leaves the piece in place.
    while (pieces != nullptr && pieces->later > 0 && *context->index >= context->value_count) {
        const varfl* values = nullptr;
        int32_t count = 0;
        if (pieces->next(pieces->state, &values, &count) == 0) return false;
        // Each piece must hold between 1 and the values still announced, so later reaches exactly
        // 0 after the last announced value.
        if (count < 1 || count > pieces->later || values == nullptr) {
            std::fprintf(stderr, "Piece of %d values does not fit the %lld announced !\n", count,
                         static_cast<long long>(pieces->later));
            return false;
        }
        pieces->later -= count;
        context->values = values;
        context->value_count = count;
        *context->index = 0;
    }
    return true;
}

// The pieces of bufr_walk_descriptors_before: the values after the array
// are never handed over.
int no_later_values(void*, const varfl**, int32_t*) {
    // With no pieces supplier, a walk that needs more values than the array holds stops here, even
    // though room still counted the later values.
    std::fprintf(stderr, "Values taken out of order !\n");
    return 0;
}

bool encode_element(walk_context* context, int table_index) {
    if (!next_piece(context)) return false;
    // The index is the caller's, so a negative value is refused here rather than used as a
    // subscript.
    if (*context->index < 0 || *context->index >= context->value_count) {
        std::fprintf(stderr, "Too few values for the data descriptors !\n");
        return false;
    }
    const varfl value = context->values[(*context->index)++];
    // Set before the handler runs, so a factor descriptor's count is already known when
    // walk_replication reads it.
    context->last_value = value;
    return context->handler(value, table_index) != 0;
}

int64_t values_left(const walk_context* context) {
    // Values left in the current piece plus those still announced.
    return static_cast<int64_t>(context->value_count) - *context->index +
           (context->pieces != nullptr ? context->pieces->later : 0);
}

bool section_length(int handle) {
    // A section's byte count is made even with one zero byte: 17 bytes become 18.
    if (bitio_o_size(handle) % 2 != 0 && bitio_o_append(handle, 0, 8) == 0) return false;
    const int32_t size = bitio_o_size(handle);
    if (size > SECTION_LENGTH_MAX) {
        std::fprintf(stderr, "Section of %d bytes too long for its length field !\n", size);
        return false;
    }
    // The 24 zero bits reserved at the start of the section now get the length.
    bitio_o_outp(handle, static_cast<uint32_t>(size), 24, 0);
    return true;
}

// ---- decoding ----

bool decode_element(walk_context* context, int table_index) {
    // For the dummy slot, c.width is the associated width, already checked to be 0 to 32.
    const coding c = coding_of(table_index);
    uint32_t code = 0;
    if (bitio_i_read(section4_in, &code, c.width) == 0) {
        std::fprintf(stderr, "Error reading data from bitstrem !\n");
        return false;
    }
    varfl value = 0;
    if (c.dummy) {
        value = code;  // an associated field is a plain number
    } else if (c.scale == 0) {
        // With no scaling, the value is code plus reference. Code 40 with reference -10 gives 30.
        value = static_cast<double>(code) + c.entry->element.reference;
    } else {
        const int32_t scale = c.scale;
        const long double sum = static_cast<long double>(code) + c.entry->element.reference;
        // Code 123, reference -50 and scale 1 give 73 / 10 = 7.3.
        value = static_cast<varfl>(scale >= 0 ? sum / power_of_ten(scale) : sum * power_of_ten(-scale));
    }
    context->last_value = value;
    if (context->diverting) {
        // A nonzero answer from take lets the walk go on.
        if (context->diversion->take(context->diversion->state, value) != 0) return true;
        context->diversion->stopped = 1;
        return false;
    }
    if (VAL_TO_ARRAY(context->out, value, context->out_count) == 0) {
        std::fprintf(stderr, "Error storing data-value in the array !\n");
        return false;
    }
    return true;
}

int64_t bits_left(const walk_context*) {
    // The room for a decoding: a replication count above the bits left in section 4 cannot be met.
    return section4_in < 0 ? 0 : bitio_i_bits_left(section4_in);
}

}  // namespace

// Called at the start of each encoding and decoding of whole sections. The walk routines do not
// reset the registers, so operators carry over between their calls.
void bufr_reset_registers() {
    width_register = 128;
    scale_register = 128;
    associated_width = 0;
}

// Returns 1 once the value is appended to section 4, and 0 otherwise. Scale 1, reference -50,
// value 7.3: 73 - (-50) + 0.5 = 123.5, cut to 123, which decode_element turns back into 7.3.
int bufr_code_value(varfl value, int table_index) {
    const coding c = coding_of(table_index);
    const bufr_table_entry* e = c.entry;
    // The dummy slot is an element entry too, so associated fields are coded here with their own
    // width.
    if (e == nullptr || e->kind != BUFR_KIND_ELEMENT || section4_out < 0) return 0;
    const int32_t width = c.width;
    const int32_t scale = c.scale;
    bool representable = true;
    int64_t code = 0;
    const double reference = e->element.reference;
    // Whole values at scale 0 with a whole reference code exactly as
    // value - reference; everything else goes through extended precision.
    if (scale == 0 && value >= -4.0e15 && value <= 4.0e15 && reference >= -4.0e15 && reference <= 4.0e15 &&
        static_cast<double>(static_cast<int64_t>(value)) == value &&
        static_cast<double>(static_cast<int64_t>(reference)) == reference && value - reference >= 0) {
        // Inside plus or minus 4e15 a double holds every integer exactly, so value 20 with
        // reference -10 codes as 30 with no rounding.
        code = static_cast<int64_t>(value) - static_cast<int64_t>(reference);
    } else {
        const long double scaled = scale >= 0 ? static_cast<long double>(value) * power_of_ten(scale)
                                              : static_cast<long double>(value) / power_of_ten(-scale);
        const long double exact = scaled - reference + 0.5L;
        // Both bounds keep the cast to int64_t defined; a value outside them is reported as
        // INT64_MIN.
        representable = std::isfinite(exact) && exact > -9.2e18L && exact < 9.2e18L;
        code = representable ? static_cast<int64_t>(exact) : 0;
    }
    // A shift that leaves bits means the code needs more than width bits: with width 7, code 127
    // fits and 128 is refused. Width is checked first, so the shift is never 0 or above 32.
    if (!representable || code < 0 || width < 1 || width > 32 || (code >> width) != 0) {
        std::fprintf(stderr, "ERROR: Tried to code %ld to %d bits (Datadesc.=%2d%3d%4d) !\n",
                     static_cast<long>(representable ? code : INT64_MIN), width, e->f, e->x, e->y);
        return 0;
    }
    // 0 04 001 to 0 04 005 are kept as year, month, day, hour and minute. The year keeps its last
    // two digits, with 00 counting as 100: 2024 gives 24 and 2000 gives 100.
    if (e->f == 0 && e->x == 4 && e->y >= 1 && e->y <= 5) {
        const int whole = static_cast<int>(value);
        captured[e->y - 1] = e->y == 1 ? (whole - 1) % 100 + 1 : whole;
    }
    return bitio_o_append(section4_out, static_cast<uint32_t>(code), width) != 0 ? 1 : 0;
}

namespace {

int walk_values(const bufr_descriptor* descriptors, int32_t first, int32_t last, const varfl* values,
                int32_t value_count, int32_t* index, bufr_value_handler handler, bufr_value_pieces* pieces) {
    // No table counts as loaded while the dummy slot at bufr_table_count() is absent.
    if (bufr_table_entry_at(bufr_table_count()) == nullptr) {
        std::fprintf(stderr, "No descriptor table loaded !\n");
        return 0;
    }
    // Each walk starts fresh lookups against the tables now loaded.
    if (!new_lookups()) return 0;
    walk_context context;
    context.element = encode_element;
    context.room = values_left;
    context.values = values;
    context.value_count = value_count;
    context.index = index;
    context.handler = handler;
    context.pieces = pieces;
    return walk(&context, descriptors, first, last, 0) ? 1 : 0;
}

}  // namespace

int bufr_walk_descriptors(const bufr_descriptor* descriptors, int32_t first, int32_t last, const varfl* values,
                          int32_t value_count, int32_t* index, bufr_value_handler handler) {
    return walk_values(descriptors, first, last, values, value_count, index, handler, nullptr);
}

int bufr_walk_descriptors_before(const bufr_descriptor* descriptors, int32_t first, int32_t last,
                                 const varfl* values, int32_t value_count, int64_t later, int32_t* index,
                                 bufr_value_handler handler) {
    // Announces later values that are never supplied, so room can count them without the walk
    // taking them; with later 0, no pieces are used.
    bufr_value_pieces pieces{no_later_values, nullptr, later};
    return walk_values(descriptors, first, last, values, value_count, index, handler, later > 0 ? &pieces : nullptr);
}

int bufr_encode_values(const bufr_descriptor* descriptors, int32_t first, int32_t last, const varfl* values,
                       int32_t value_count, int32_t* index) {
    return bufr_walk_descriptors(descriptors, first, last, values, value_count, index, bufr_code_value);
}

int bufr_write_descriptors(const bufr_descriptor* descriptors, int32_t count) {
    if (section3_out < 0) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const bufr_descriptor& d = descriptors[i];
        // Each descriptor takes 16 bits: F in 2, X in 6 and Y in 8.
        if (bitio_o_append(section3_out, static_cast<uint32_t>(d.f), 2) == 0 ||
            bitio_o_append(section3_out, static_cast<uint32_t>(d.x), 6) == 0 ||
            bitio_o_append(section3_out, static_cast<uint32_t>(d.y), 8) == 0) {
            return 0;
        }
    }
    return 1;
}

// Gives the date and time coded by the last encoding of whole sections, with zeros for any part
// not coded; the minute is also the return value.
int bufr_coded_datetime(int* year, int* month, int* day, int* hour, int* minute) {
    *year = captured[0];
    *month = captured[1];
    *day = captured[2];
    *hour = captured[3];
    *minute = captured[4];
    return captured[4];
}

int bufr_encode_data_sections(const bufr_descriptor* descriptors, int32_t descriptor_count, const varfl* values,
                              int32_t value_count, uint8_t** section4, uint8_t** section3, int32_t* length4,
                              int32_t* length3) {
    return bufr_encode_data_sections_in_pieces(descriptors, descriptor_count, values, value_count, nullptr, section4,
                                               section3, length4, length3);
}

int bufr_encode_data_sections_in_pieces(const bufr_descriptor* descriptors, int32_t descriptor_count,
                                        const varfl* values, int32_t value_count, bufr_value_pieces* pieces,
                                        uint8_t** section4, uint8_t** section3, int32_t* length4, int32_t* length3) {
    // Cleared only here, so bufr_encode_values alone leaves the last date and time in place.
    for (int& c : captured) c = 0;
    bufr_reset_registers();
    section3_out = bitio_o_open();
    section4_out = bitio_o_open();
    // If only one handle opened, both are still closed below; bitio_o_close gives null for -1, and
    // free(nullptr) does nothing.
    bool ok = section3_out >= 0 && section4_out >= 0;
    if (ok) {
        // Section 3: length, reserved, one subset, observed and uncompressed.
        ok = bitio_o_append(section3_out, 0, 24) != 0 && bitio_o_append(section3_out, 0, 8) != 0 &&
             bitio_o_append(section3_out, 1, 16) != 0 && bitio_o_append(section3_out, 128, 8) != 0 &&
             bufr_write_descriptors(descriptors, descriptor_count) == 1;
    }
    if (ok) {
        int32_t index = 0;
        // Section 4 starts with the 24-bit length placeholder and one reserved byte, then the
        // coded values.
        ok = bitio_o_append(section4_out, 0, 24) != 0 && bitio_o_append(section4_out, 0, 8) != 0 &&
             walk_values(descriptors, 0, descriptor_count - 1, values, value_count, &index, bufr_code_value,
                         pieces) == 1;
    }
    // The lengths are written only when both sections were built in full.
    ok = ok && section_length(section3_out) && section_length(section4_out);
    int32_t size3 = 0;
    int32_t size4 = 0;
    // Both streams are closed whatever happened, so their handles go back to the table.
    uint8_t* buffer3 = bitio_o_close(section3_out, &size3);
    uint8_t* buffer4 = bitio_o_close(section4_out, &size4);
    section3_out = -1;
    section4_out = -1;
    if (!ok) {
        std::free(buffer3);
        std::free(buffer4);
        return 0;
    }
    *section3 = buffer3;
    *section4 = buffer4;
    *length3 = size3;
    *length4 = size4;
    return 1;
}

namespace {

int decode_values(const bufr_descriptor* descriptors, int32_t first, int32_t last, varfl** values,
                  int32_t* value_count, bufr_value_diversion* diversion) {
    if (section4_in < 0 || bufr_table_entry_at(bufr_table_count()) == nullptr) return 0;
    if (!new_lookups()) return 0;
    walk_context context;
    context.element = decode_element;
    context.room = bits_left;
    context.out = values;
    context.out_count = value_count;
    context.diversion = diversion;
    const bool ok = diversion != nullptr ? walk_top_diverted(&context, descriptors, first, last)
                                         : walk(&context, descriptors, first, last, 0);
    return ok ? 1 : 0;
}

}  // namespace

int bufr_decode_values(const bufr_descriptor* descriptors, int32_t first, int32_t last, varfl** values,
                       int32_t* value_count) {
    return decode_values(descriptors, first, last, values, value_count, nullptr);
}

int bufr_decode_data_sections(const uint8_t* section4, const uint8_t* section3, int32_t length4, int32_t length3,
                              bufr_descriptor** descriptors, int32_t* descriptor_count, varfl** values,
                              int32_t* value_count) {
    return bufr_decode_data_sections_diverted(section4, section3, length4, length3, descriptors, descriptor_count,
                                              values, value_count, nullptr);
}

int bufr_decode_data_sections_diverted(const uint8_t* section4, const uint8_t* section3, int32_t length4,
                                       int32_t length3, bufr_descriptor** descriptors, int32_t* descriptor_count,
                                       varfl** values, int32_t* value_count, bufr_value_diversion* diversion) {
    // Cleared first, so that afterwards stopped tells a stop by the diversion apart from other
    // failures.
    if (diversion != nullptr) diversion->stopped = 0;
    bufr_reset_registers();
    const int in3 = bitio_i_open(section3, length3);
    section4_in = bitio_i_open(section4, length4);
    bool ok = in3 >= 0 && section4_in >= 0;
    bufr_descriptor* list = nullptr;
    int32_t n = 0;
    uint32_t skipped = 0;
    // Section 3's 7 header bytes (length, reserved byte, subset count and flags) are skipped as 32
    // bits plus 24 bits.
    if (ok && (length3 < 7 || bitio_i_read(in3, &skipped, 32) == 0 || bitio_i_read(in3, &skipped, 24) == 0)) {
        std::fprintf(stderr, "Number of bits for descriptor-section exceeded !\n");
        ok = false;
    }
    // Section 4's 4-byte header, length and reserved byte, is skipped.
    if (ok && (length4 < 4 || bitio_i_read(section4_in, &skipped, 32) == 0)) {
        std::fprintf(stderr, "Error reading data from bitstrem !\n");
        std::fprintf(stderr, "Error reading data from data-section !\n");
        ok = false;
    }
    if (ok) {
        // Each descriptor takes 2 bytes after the header, rounded down, so length3 18 gives 5 and
        // the padding byte is dropped.
        n = static_cast<int32_t>((static_cast<int64_t>(length3) - 7) * 8 / 16);
        // At least one entry is allocated, so a section with no descriptors still gets a list to
        // hand back.
        list = static_cast<bufr_descriptor*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(bufr_descriptor)));
        if (list == nullptr) {
            std::fprintf(stderr, "Unable to allocate memory for data descriptors !\n");
            ok = false;
        }
    }
    for (int32_t i = 0; ok && i < n; ++i) {
        uint32_t f = 0, x = 0, y = 0;
        if (bitio_i_read(in3, &f, 2) == 0 || bitio_i_read(in3, &x, 6) == 0 || bitio_i_read(in3, &y, 8) == 0) {
            std::fprintf(stderr, "Number of bits for descriptor-section exceeded !\n");
            ok = false;
            break;
        }
        list[i] = {static_cast<int32_t>(f), static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
    varfl* decoded = nullptr;
    int32_t count = 0;
    // With n 0, last is -1 and the walk does nothing.
    if (ok && decode_values(list, 0, n - 1, &decoded, &count, diversion) == 0) {
        // A stop by the diversion is not reported again here.
        if (diversion == nullptr || diversion->stopped == 0)
            std::fprintf(stderr, "Error reading data from data-section !\n");
        ok = false;
    }
    bitio_i_close(in3);
    bitio_i_close(section4_in);
    section4_in = -1;
    // On failure the descriptor list and any values already decoded are freed, and the outputs are
    // left untouched.
    if (!ok) {
        std::free(list);
        std::free(decoded);
        return 0;
    }
    *descriptors = list;
    *descriptor_count = n;
    *values = decoded;
    *value_count = count;
    return 1;
}
