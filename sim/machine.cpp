// The board: wires the parts of the simulated PC together and runs what the
// processor would run between them.
#include "sim/machine.h"

#include "sim/bios_data_area.h"
#include "sim/motherboard.h"
#include "sim/program_image.h"

namespace sim {

namespace {

Machine* attached = nullptr;

constexpr char SIGNATURE[] = "  nnuummbbeerr";
constexpr char OTHER_SIGNATURE[] = "ROM BIOS V2.01";  // what a foreign ROM holds there
constexpr unsigned SIGNATURE_LENGTH = 14;
constexpr uint32_t SIGNATURE_ADDRESS = physical_address(0xFDFF, 0x0000);
constexpr uint32_t MODEL_CODE_ADDRESS = physical_address(0xFDFF, 0x000E);
constexpr uint32_t MODEL_BYTE_ADDRESS = physical_address(0xF000, 0xFFFE);
constexpr uint32_t RESET_VECTOR = physical_address(0xF000, 0xFFF0);
constexpr uint32_t BIOS_DATE = physical_address(0xF000, 0xFFF5);
constexpr uint8_t IRET = 0xCF;
constexpr uint32_t VIDEO_MEMORY_START = 0xA0000;
constexpr uint32_t VIDEO_MEMORY_END = 0xC0000;
constexpr uint16_t HANDLER_FIRST_OFFSET = 0x0010;
constexpr uint16_t HANDLER_SPACING = 0x0010;
constexpr uint16_t FLAGS_RESERVED_ONE = 0x0002;  // bit 1 of FLAGS always reads 1
constexpr uint16_t EQUIPMENT_DISKETTE = 0x0001;
constexpr uint16_t EQUIPMENT_COPROCESSOR = 0x0002;

// ROM routines the board does not simulate; a call to one is reported.
struct RomVector {
    uint8_t number;
    pc::FarPointer address;
};
constexpr RomVector UNSIMULATED_ROM_VECTORS[] = {
    {0x02, {0xE2C3, 0xF000}}, {0x05, {0xFF54, 0xF000}}, {0x09, {0xE987, 0xF000}},
    {0x0E, {0xEF57, 0xF000}}, {0x11, {0xF84D, 0xF000}}, {0x12, {0xF841, 0xF000}},
    {0x13, {0xEC59, 0xF000}}, {0x14, {0xE739, 0xF000}}, {0x15, {0xF859, 0xF000}},
    {0x17, {0xEFD2, 0xF000}}, {0x18, {0x0000, 0xF600}}, {0x19, {0xE6F2, 0xF000}},
    {0x1A, {0xFE6E, 0xF000}}, {0x1D, {0xF0A4, 0xF000}}, {0x1E, {0xEFC7, 0xF000}},
};

uint32_t physical(pc::FarPointer address) {
    return physical_address(address.segment, address.offset);
}

struct FlagRestore {
    bool& flag;
    bool saved;
    ~FlagRestore() { flag = saved; }
};

}  // namespace

// ---------------------------------------------------------------- power-on

Motherboard::Motherboard(Machine& machine, MachineConfig config)
    : machine_(machine),
      config_(std::move(config)),
      pattern_(config_.rom.pattern_memory, config_.rom.pattern_memory_bad_cell),
      keyboard_(memory_, trace_, *this),
      video_(memory_, trace_, *this),
      console_(config_.video_bios ? &video_ : nullptr, *this),
      dos_(memory_, trace_, keyboard_, console_, *this),
      fpu_(make_coprocessor(config_.fpu)) {
    memory_.attach(&pattern_);
    trace_.set_keeping(config_.keep_history);
    screens_.set_keeping(config_.keep_history);
    speaker_.set_keeping(config_.keep_history);
    power_on();
}

Motherboard::~Motherboard() = default;

void Motherboard::power_on() {
    install_rom();
    install_vectors();

    const bool coprocessor = config_.fpu != "absent";
    memory_.write_raw_word(
        bda::at(bda::EQUIPMENT),
        static_cast<uint16_t>(EQUIPMENT_DISKETTE | (coprocessor ? EQUIPMENT_COPROCESSOR : 0)));
    memory_.write_raw_word(bda::at(bda::MEMORY_KIB), 640);
    keyboard_.power_on();
    video_.power_on(config_.start_video_mode, config_.start_video_page);
    dos_.load_program(config_.command_tail, config_.tail_length);

    // The operator started the program from the DOS prompt.
    std::string prompt = "C:\\>COPTEST" + config_.command_tail + "\r\n";
    if (config_.video_bios) {
        for (char c : prompt) {
            video_.teletype(static_cast<uint8_t>(c), 0x07);
        }
    } else {
        console_.show_text(prompt);
    }
    screens_.forget_output();
    bells_ = 0;

    for (const Key& key : config_.keys.typed_ahead) {
        press_script_key(key);
    }
    press_due_keys();

    if (!fpu_) {
        trace_.unsupported("coprocessor model \"" + config_.fpu + "\" is unknown; fitted soft");
        fpu_ = make_coprocessor("soft");
    }
}

void Motherboard::install_rom() {
    memory_.write_raw(MODEL_BYTE_ADDRESS, config_.rom.model_byte);
    memory_.write_raw_text(SIGNATURE_ADDRESS,
                           config_.rom.signature_matches ? SIGNATURE : OTHER_SIGNATURE,
                           SIGNATURE_LENGTH);
    memory_.write_raw(MODEL_CODE_ADDRESS, config_.rom.model_code);
    // JMP FAR F000:E05B at the reset vector, then the BIOS date.
    const uint8_t reset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    for (unsigned i = 0; i < sizeof reset; ++i) {
        memory_.write_raw(RESET_VECTOR + i, reset[i]);
    }
    memory_.write_raw_text(BIOS_DATE, "01/15/88", 8);
    memory_.write_raw(physical(entry::BIOS_IRET), IRET);
}

void Motherboard::add_firmware(pc::FarPointer address, std::string name,
                               std::function<void(pc::Registers&)> service) {
    services_.add_firmware(physical(address), std::move(name), std::move(service));
}

void Motherboard::set_vector(uint8_t number, pc::FarPointer address) {
    memory_.write_raw_word(number * 4u, address.offset);
    memory_.write_raw_word(number * 4u + 2, address.segment);
}

void Motherboard::install_vectors() {
    add_firmware(entry::BIOS_IRET, "IRET", [](pc::Registers&) {});
    add_firmware(entry::BIOS_TIMER, "BIOS timer", [this](pc::Registers&) { bios_timer(); });
    add_firmware(entry::BIOS_KEYBOARD, "BIOS keyboard",
                 [this](pc::Registers& regs) { keyboard_.service(regs); });
    add_firmware(entry::DOS_TERMINATE, "DOS terminate",
                 [this](pc::Registers& regs) { dos_.int20(regs); });
    add_firmware(entry::DOS_FUNCTIONS, "DOS", [this](pc::Registers& regs) { dos_.int21(regs); });
    add_firmware(entry::DOS_FAST_OUTPUT, "DOS fast console output",
                 [this](pc::Registers& regs) { dos_.int29(regs); });
    if (config_.video_bios) {
        add_firmware(entry::BIOS_VIDEO, "BIOS video",
                     [this](pc::Registers& regs) { video_.service(regs); });
    }

    for (const RomVector& rom : UNSIMULATED_ROM_VECTORS) {
        set_vector(rom.number, rom.address);
    }
    set_vector(0x08, entry::BIOS_TIMER);
    // Without a video BIOS the slot still leads somewhere: to a bare IRET.
    set_vector(0x10, config_.video_bios ? entry::BIOS_VIDEO : entry::BIOS_IRET);
    set_vector(0x16, entry::BIOS_KEYBOARD);
    set_vector(0x1C, entry::BIOS_IRET);
    set_vector(0x20, entry::DOS_TERMINATE);
    set_vector(0x21, entry::DOS_FUNCTIONS);
    set_vector(0x29, entry::DOS_FAST_OUTPUT);
}

// ---------------------------------------------------------------- running code

pc::FarPointer Motherboard::vector(uint8_t number) const {
    return pc::FarPointer{memory_.read_raw_word(number * 4u),
                          memory_.read_raw_word(number * 4u + 2)};
}

void Motherboard::run_code(pc::FarPointer address, pc::Registers& regs, CallSite what) {
    const CodeEntry* code = services_.find(physical(address));
    if (code == nullptr) {
        trace_.unsupported(what.text() + " leads to " + far_text(address) +
                           ", where there is no code");
        return;
    }
    const bool caller_enabled = interrupts_enabled_;
    {
        FlagRestore restore{interrupts_enabled_, caller_enabled};
        if (code->kind == CodeKind::Firmware) {
            // The BIOS and DOS routines enable interrupts as they start.
            set_interrupt_flag(true);
            code->firmware(regs);
        } else {
            interrupts_enabled_ = false;  // entered through an interrupt gate
            code->handler();
        }
    }
    deliver_held_tick();  // IRET put back the caller's flag
}

void Motherboard::call_interrupt(uint8_t vector_number, pc::Registers& regs) {
    traced_run(InterruptCall{vector_number, regs, regs, false}, vector(vector_number), regs,
               CallSite{"int", vector_number});
}

void Motherboard::call_far_as_interrupt(pc::FarPointer target, pc::Registers& regs) {
    traced_run(InterruptCall{0, regs, regs, true}, target, regs, CallSite{"far call"});
}

// Records the call, runs the code at `target`, and completes the record with
// the registers the code left.
void Motherboard::traced_run(InterruptCall call, pc::FarPointer target, pc::Registers& regs,
                             CallSite what) {
    const size_t index = trace_.events().size();
    const uint64_t polls_before = empty_polls_;
    trace_.record(std::move(call));
    run_code(target, regs, what);
    if (empty_polls_ == polls_before) {
        poll_streak_ = 0;  // the program did something else than ask for a key
    }
    auto& events = trace_.events();
    if (index < events.size() && std::holds_alternative<InterruptCall>(events[index])) {
        std::get<InterruptCall>(events[index]).out = regs;
    }
}

pc::FarPointer Motherboard::handler_address(void (*handler)()) {
    const auto known = handlers_.find(handler);
    if (known != handlers_.end()) {
        return known->second;
    }
    const pc::FarPointer address{
        static_cast<uint16_t>(HANDLER_FIRST_OFFSET + HANDLER_SPACING * handlers_.size()),
        PROGRAM_CODE_SEGMENT};
    handlers_[handler] = address;
    services_.add_handler(physical(address), "program handler", handler);
    return address;
}

// ---------------------------------------------------------------- memory and ports

uint8_t Motherboard::read_byte(uint16_t segment, uint16_t offset) const {
    return memory_.read(physical_address(segment, offset));
}

void Motherboard::write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t address = physical_address(segment, offset);
    // The BIOS data area holds the cursors; video memory holds the cells.
    if ((address >= bda::at(0) && address < bda::at(0x100)) ||
        (address >= VIDEO_MEMORY_START && address < VIDEO_MEMORY_END)) {
        display_changed_ = true;
    }
    memory_.write(address, value);
}

// A word at offset FFFFh takes its high byte from offset 0 of the same
// segment, as on the 8086.
uint16_t Motherboard::read_word(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(read_byte(segment, offset) |
                                 (read_byte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void Motherboard::write_word(uint16_t segment, uint16_t offset, uint16_t value) {
    write_byte(segment, offset, static_cast<uint8_t>(value));
    write_byte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t Motherboard::in_byte(uint16_t port) {
    uint8_t value = 0xFF;  // nothing answers on an unused port
    if (port >= 0x40 && port <= 0x43) {
        value = timer_.read(static_cast<TimerPort>(port), clock_.clocks());
    } else if (port == SPEAKER_PORT) {
        value = speaker_.port();
    }
    trace_.record(PortRead{port, value});
    return value;
}

void Motherboard::out_byte(uint16_t port, uint8_t value) {
    poll_streak_ = 0;
    trace_.record(PortWrite{port, value});
    if (port >= 0x40 && port <= 0x43) {
        timer_.write(static_cast<TimerPort>(port), value, clock_.clocks());
        speaker_.update(timer_, clock_.clocks());
    } else if (port == SPEAKER_PORT) {
        speaker_.write_port(value);
        speaker_.update(timer_, clock_.clocks());
    } else if (port == PATTERN_SWITCH_PORT) {
        pattern_.write_switch(value);
    }
}

// ---------------------------------------------------------------- interrupt flag and time

void Motherboard::set_interrupt_flag(bool enabled) {
    interrupts_enabled_ = enabled;
    deliver_held_tick();
}

void Motherboard::disable_interrupts() {
    interrupts_enabled_ = false;
    trace_.record(InterruptFlagChange{false});
}

void Motherboard::enable_interrupts() {
    interrupts_enabled_ = true;
    trace_.record(InterruptFlagChange{true});
    deliver_held_tick();
}

uint16_t Motherboard::save_flags() const {
    return static_cast<uint16_t>(FLAGS_RESERVED_ONE |
                                 (interrupts_enabled_ ? pc::Registers::INTERRUPT_FLAG : 0));
}

void Motherboard::restore_flags(uint16_t flags) {
    interrupts_enabled_ = (flags & pc::Registers::INTERRUPT_FLAG) != 0;
    trace_.record(InterruptFlagChange{interrupts_enabled_});
    deliver_held_tick();
}

void Motherboard::deliver_held_tick() {
    if (interrupts_enabled_ && !in_timer_service_ && clock_.requested()) {
        clock_.set_requested(false);
        deliver_tick();
    }
}

void Motherboard::deliver_tick() {
    FlagRestore service{in_timer_service_, false};
    FlagRestore flag{interrupts_enabled_, interrupts_enabled_};
    in_timer_service_ = true;
    interrupts_enabled_ = false;
    pc::Registers regs;
    run_code(vector(0x08), regs, CallSite{"timer interrupt", 0x08});
}

void Motherboard::bios_timer() {
    uint32_t count = memory_.read_raw_word(bda::at(bda::TICK_COUNT)) |
                     (uint32_t{memory_.read_raw_word(bda::at(bda::TICK_COUNT + 2))} << 16);
    if (++count >= bda::TICKS_PER_DAY) {
        count = 0;
        memory_.write_raw(bda::at(bda::MIDNIGHT), 1);
    }
    memory_.write_raw_word(bda::at(bda::TICK_COUNT), static_cast<uint16_t>(count));
    memory_.write_raw_word(bda::at(bda::TICK_COUNT + 2), static_cast<uint16_t>(count >> 16));
    const pc::FarPointer hook = vector(0x1C);
    trace_.record(TickDelivered{clock_.ticks(), hook});
    pc::Registers regs;
    run_code(hook, regs, CallSite{"int", 0x1C});
}

void Motherboard::raise_tick() {
    press_due_keys();
    if (interrupts_enabled_ && !in_timer_service_) {
        deliver_tick();
    } else {
        clock_.set_requested(true);  // held until the processor takes interrupts again
    }
}

void Motherboard::press_due_keys() {
    const auto& timed = config_.keys.timed;
    while (next_timed_key_ < timed.size() && timed[next_timed_key_].tick <= clock_.ticks()) {
        press_script_key(timed[next_timed_key_].key);
        ++next_timed_key_;
    }
}

void Motherboard::press_key(Key key) {
    if (!keyboard_.press(key)) {
        ++keys_dropped_;
    }
}

void Motherboard::press_script_key(Key key) {
    const unsigned before = keys_dropped_;
    press_key(key);
    if (keys_dropped_ == before) {
        return;
    }
    if (dropped_script_keys_.empty() || dropped_script_keys_.back().tick != clock_.ticks()) {
        dropped_script_keys_.push_back(DroppedKeys{clock_.ticks(), 0});
    }
    ++dropped_script_keys_.back().count;
}

void Motherboard::note_screen() {
    if (display_changed_) {
        display_changed_ = false;
        screens_.time_passed(visible_screen(), clock_.ticks());
    }
}

void Motherboard::time_moved() {
    note_screen();
    if (observer_ != nullptr) {
        observer_->time_advanced(machine_);
    }
}

void Motherboard::advance(uint64_t clocks) {
    // What the program drew before this wait appeared in the current tick.
    note_screen();
    const uint64_t target = clock_.clocks() + clocks;
    while (clock_.clocks() < target) {
        if (!clock_.run_to(target)) {
            time_moved();
            break;
        }
        raise_tick();
        time_moved();
        if (clock_.ticks() >= config_.max_ticks) {
            end_run(Ending::TickLimit, "the run reached its limit of " +
                                           std::to_string(config_.max_ticks) +
                                           (config_.max_ticks == 1 ? " tick" : " ticks"));
        }
    }
}

void Motherboard::spin_pause() {
    poll_streak_ = 0;
    if (!interrupts_enabled_) {
        end_run(Ending::Hung, "the program busy-waits with interrupts disabled at tick " +
                                  std::to_string(clock_.ticks()) + ": no tick can end the wait");
    }
    advance(clock_.next_boundary() - clock_.clocks());
}

void Motherboard::empty_poll() {
    // A program that does nothing but poll, with no key left to come, would
    // poll until the tick limit: say what it is waiting for instead.
    ++empty_polls_;
    ++poll_streak_;
    if (poll_streak_ >= POLLS_WITH_NOTHING_ELSE && observer_ == nullptr &&
        next_timed_key_ >= config_.keys.timed.size()) {
        end_run(Ending::KeyNeverComes, "the program polls for a key at tick " +
                                           std::to_string(clock_.ticks()) +
                                           ", and the key script has no more keys");
    }
    advance(CLOCKS_PER_EMPTY_POLL);
}

void Motherboard::wait_for_key() {
    const auto& timed = config_.keys.timed;
    while (keyboard_.count() == 0) {
        if (next_timed_key_ < timed.size()) {
            advance(timed[next_timed_key_].tick * CLOCKS_PER_TICK - clock_.clocks());
            continue;
        }
        if (observer_ != nullptr && observer_->key_needed(machine_)) {
            if (keyboard_.count() == 0) {
                advance(clock_.next_boundary() - clock_.clocks());  // asked to keep waiting
            }
            continue;
        }
        end_run(Ending::KeyNeverComes, "the program waits for a key at tick " +
                                           std::to_string(clock_.ticks()) +
                                           ", and the key script has no more keys");
    }
}

void Motherboard::end_run(Ending ending, std::string message) {
    throw ProgramEnded{RunResult{ending, 0, std::move(message)}};
}

void Motherboard::set_listener(RunListener* listener) {
    screens_.set_listener(listener);
    speaker_.set_listener(listener);
}

void Motherboard::set_coprocessor(std::unique_ptr<Coprocessor> coprocessor) {
    if (coprocessor) {
        fpu_ = std::move(coprocessor);
    }
}

Coprocessor& Motherboard::fpu_instruction(FpuOp op) {
    trace_.record(FpuInstruction{op});
    return *fpu_;
}

// ---------------------------------------------------------------- screen

Screen Motherboard::visible_screen() const {
    return config_.video_bios ? video_.visible_screen() : console_.display();
}

void Motherboard::before_mode_set() {
    screens_.before_mode_set(visible_screen(), clock_.ticks());
    display_changed_ = true;  // the mode set itself changes it
}

void Motherboard::screen_drawn() {
    screens_.output();
    display_changed_ = true;
}

// ---------------------------------------------------------------- Machine

// The board behind the machine's private name for it.
struct Machine::Board : Motherboard {
    using Motherboard::Motherboard;
};

Machine::Machine(MachineConfig config) {
    // The newest machine is the one the program talks to; an older one that
    // is still alive keeps what it recorded for inspection.
    attached = this;
    reload_program_image();
    board_ = std::make_unique<Board>(*this, std::move(config));
}

Machine::~Machine() {
    if (attached == this) {
        attached = nullptr;
    }
}

Machine* current_machine() {
    return attached;
}

RunResult Machine::run_program(void (*entry)()) {
    RunResult result{Ending::Returned, 0,
                     "the program's entry returned instead of ending through DOS"};
    try {
        entry();
    } catch (const ProgramEnded& ended) {
        result = ended.result;
    }
    // A run that never waited has its screens only at the end.
    board_->note_screen();
    return result;
}

const MachineConfig& Machine::config() const {
    return board_->config();
}

uint8_t Machine::read_physical(uint32_t address) const {
    return board_->memory().read_raw(address);
}

void Machine::write_physical(uint32_t address, uint8_t value) {
    board_->memory().write_raw(address, value);
}

pc::FarPointer Machine::vector(uint8_t number) const {
    return board_->vector(number);
}
uint16_t Machine::psp_segment() const {
    return PSP_SEGMENT;
}

const std::vector<TraceEvent>& Machine::trace() const {
    return board_->trace().events();
}
void Machine::clear_trace() {
    board_->trace().clear();
}

std::vector<InterruptCall> Machine::interrupt_calls() const {
    std::vector<InterruptCall> calls;
    for (const TraceEvent& event : trace()) {
        if (const auto* call = std::get_if<InterruptCall>(&event)) {
            calls.push_back(*call);
        }
    }
    return calls;
}

std::vector<PortWrite> Machine::port_writes() const {
    std::vector<PortWrite> writes;
    for (const TraceEvent& event : trace()) {
        if (const auto* write = std::get_if<PortWrite>(&event)) {
            writes.push_back(*write);
        }
    }
    return writes;
}

Screen Machine::visible_screen() const {
    return board_->visible_screen();
}
Screen Machine::page_screen(uint8_t page) const {
    return board_->video().page_screen(page);
}
const std::vector<SeenScreen>& Machine::seen_screens() const {
    return board_->screens().seen();
}
Screen Machine::last_seen_screen() const {
    return board_->screens().last_seen(board_->visible_screen());
}
uint8_t Machine::video_mode() const {
    return board_->video().mode();
}
uint8_t Machine::active_page() const {
    return board_->video().active_page();
}
uint16_t Machine::cursor_shape() const {
    return board_->video().cursor_shape();
}
const std::string& Machine::console_output() const {
    return board_->console().output();
}

uint64_t Machine::clocks() const {
    return board_->clock().clocks();
}
uint64_t Machine::ticks() const {
    return board_->clock().ticks();
}
bool Machine::interrupts_enabled() const {
    return board_->interrupts_enabled();
}

void Machine::press_key(Key key) {
    board_->press_key(key);
}
unsigned Machine::keys_in_buffer() const {
    return board_->keyboard().count();
}

bool Machine::dos_input_waiting() const {
    return board_->dos().character_ready();
}

Coprocessor& Machine::coprocessor() {
    return board_->coprocessor();
}
void Machine::set_coprocessor(std::unique_ptr<Coprocessor> coprocessor) {
    board_->set_coprocessor(std::move(coprocessor));
}

const std::vector<SpeakerChange>& Machine::speaker_changes() const {
    return board_->speaker().changes();
}
std::vector<Tone> Machine::tones() const {
    return board_->speaker().tones(clocks());
}
uint8_t Machine::speaker_port() const {
    return board_->speaker().port();
}

void Machine::set_observer(Observer* observer) {
    board_->set_observer(observer);
}
void Machine::set_listener(RunListener* listener) {
    board_->set_listener(listener);
}

unsigned Machine::bell_count() const {
    return board_->bells();
}
unsigned Machine::keys_dropped() const {
    return board_->keys_dropped();
}
const std::vector<DroppedKeys>& Machine::dropped_script_keys() const {
    return board_->dropped_script_keys();
}
Motherboard& Machine::motherboard() {
    return *board_;
}

}  // namespace sim
