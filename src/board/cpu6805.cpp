#include "board/cpu6805.h"

#include <array>

#include "board/opcodes.h"

namespace eepgm::board {

namespace {

// Bus cycles of each opcode, from the opcode map (opcodes.h) into a table of
// its own, so that step() reads one byte for them.
constexpr std::array<uint8_t, 256> kCycles = [] {
  std::array<uint8_t, 256> cycles{};
  for (std::size_t op = 0; op < cycles.size(); ++op) cycles[op] = kOpcodes[op].cycles;
  return cycles;
}();

}  // namespace

struct Cpu6805::Exec {
  using C = Cpu6805;
  using Handler = void (*)(C&);
  static const std::array<Handler, 256> kTable;

  // ---- Bus access and operand fetch ------------------------------------

  static uint8_t rd(C& c, uint16_t address) { return c.bus_->read(address); }
  static void wr(C& c, uint16_t address, uint8_t value) { c.bus_->write(address, value); }
  static uint8_t fetch(C& c) { return rd(c, c.regs_.pc++); }
  static uint16_t fetch16(C& c) {
    uint8_t high = fetch(c);
    return static_cast<uint16_t>(high << 8 | fetch(c));
  }

  // Effective addresses.  Indexed with an 8-bit offset is unsigned and may
  // reach $01FE; the 16-bit forms wrap at $FFFF.
  static uint16_t ea_dir(C& c) { return fetch(c); }
  static uint16_t ea_ext(C& c) { return fetch16(c); }
  static uint16_t ea_ix2(C& c) { return static_cast<uint16_t>(fetch16(c) + c.regs_.x); }
  static uint16_t ea_ix1(C& c) { return static_cast<uint16_t>(fetch(c) + c.regs_.x); }
  static uint16_t ea_ix(C& c) { return c.regs_.x; }

  // ---- Condition codes --------------------------------------------------

  static void setFlag(C& c, uint8_t flag, bool on) {
    c.regs_.ccr = static_cast<uint8_t>(on ? c.regs_.ccr | flag : c.regs_.ccr & ~flag);
  }
  static void setNZ(C& c, uint8_t v) {
    c.regs_.ccr = static_cast<uint8_t>((c.regs_.ccr & ~(kN | kZ)) | ((v & 0x80) ? kN : 0) |
                                       (v == 0 ? kZ : 0));
  }

  // ---- Stack: $C0-$FF, SP wraps inside the 64 bytes ---------------------

  static void push(C& c, uint8_t v) {
    wr(c, static_cast<uint16_t>(0xC0 | c.regs_.sp), v);
    c.regs_.sp = static_cast<uint8_t>(0xC0 | ((c.regs_.sp - 1) & 0x3F));
  }
  static uint8_t pull(C& c) {
    c.regs_.sp = static_cast<uint8_t>(0xC0 | ((c.regs_.sp + 1) & 0x3F));
    return rd(c, c.regs_.sp);
  }
  /// SP as it was before `bytes` were pushed.
  static uint8_t spBefore(const C& c, int bytes) {
    return static_cast<uint8_t>(0xC0 | ((c.regs_.sp + bytes) & 0x3F));
  }
  static void pushPc(C& c) {
    push(c, static_cast<uint8_t>(c.regs_.pc));
    push(c, static_cast<uint8_t>(c.regs_.pc >> 8));
  }
  static void pullPc(C& c) {
    uint8_t high = pull(c);
    c.regs_.pc = static_cast<uint16_t>(high << 8 | pull(c));
  }

  /// Interrupt entry, for SWI and for a pending interrupt alike: PCL, PCH,
  /// X, A, CCR onto the stack, I set, PC from the vector.
  static void interrupt(C& c, uint16_t vector, uint16_t from) {
    pushPc(c);
    push(c, c.regs_.x);
    push(c, c.regs_.a);
    push(c, static_cast<uint8_t>(c.regs_.ccr | 0xE0));
    c.regs_.ccr |= kI;
    c.regs_.pc =
        static_cast<uint16_t>(rd(c, vector) << 8 | rd(c, static_cast<uint16_t>(vector + 1)));
    if (c.report_calls_) c.bus_->called(from, c.regs_.pc, spBefore(c, 5), true);
  }

  // ---- Arithmetic and logic on A or X with a memory operand -------------
  //
  // SUB CMP SBC CPX: N Z C (C = borrow); H unchanged.
  // ADD ADC: H N Z C (H = carry out of bit 3).
  // AND BIT EOR ORA LDA LDX STA STX: N Z.
  // Cycles: #ii 2, dd 3, hhll 4, eeff,X 5, ff,X 4, ,X 3; stores one more.

  static uint8_t subtract(C& c, uint8_t reg, uint8_t m, uint8_t carry) {
    unsigned r = static_cast<unsigned>(reg) - m - carry;
    setFlag(c, kC, r & 0x100);
    setNZ(c, static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
  }
  static uint8_t addition(C& c, uint8_t reg, uint8_t m, uint8_t carry) {
    unsigned r = static_cast<unsigned>(reg) + m + carry;
    setFlag(c, kH, (reg ^ m ^ r) & 0x10);
    setFlag(c, kC, r & 0x100);
    setNZ(c, static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
  }
  static uint8_t carry(C& c) { return c.regs_.ccr & kC; }

  static void sub(C& c, uint8_t m) { c.regs_.a = subtract(c, c.regs_.a, m, 0); }
  static void cmp(C& c, uint8_t m) { subtract(c, c.regs_.a, m, 0); }
  static void sbc(C& c, uint8_t m) { c.regs_.a = subtract(c, c.regs_.a, m, carry(c)); }
  static void cpx(C& c, uint8_t m) { subtract(c, c.regs_.x, m, 0); }
  static void and_(C& c, uint8_t m) { setNZ(c, c.regs_.a &= m); }
  static void bit(C& c, uint8_t m) { setNZ(c, c.regs_.a & m); }
  static void lda(C& c, uint8_t m) { setNZ(c, c.regs_.a = m); }
  static void eor(C& c, uint8_t m) { setNZ(c, c.regs_.a ^= m); }
  static void adc(C& c, uint8_t m) { c.regs_.a = addition(c, c.regs_.a, m, carry(c)); }
  static void ora(C& c, uint8_t m) { setNZ(c, c.regs_.a |= m); }
  static void add(C& c, uint8_t m) { c.regs_.a = addition(c, c.regs_.a, m, 0); }
  static void ldx(C& c, uint8_t m) { setNZ(c, c.regs_.x = m); }
  static void sta(C& c, uint16_t ea) {
    wr(c, ea, c.regs_.a);
    setNZ(c, c.regs_.a);
  }
  static void stx(C& c, uint16_t ea) {
    wr(c, ea, c.regs_.x);
    setNZ(c, c.regs_.x);
  }

  static void sub_imm(C& c) { sub(c, fetch(c)); }
  static void sub_dir(C& c) { sub(c, rd(c, ea_dir(c))); }
  static void sub_ext(C& c) { sub(c, rd(c, ea_ext(c))); }
  static void sub_ix2(C& c) { sub(c, rd(c, ea_ix2(c))); }
  static void sub_ix1(C& c) { sub(c, rd(c, ea_ix1(c))); }
  static void sub_ix(C& c) { sub(c, rd(c, ea_ix(c))); }

  static void cmp_imm(C& c) { cmp(c, fetch(c)); }
  static void cmp_dir(C& c) { cmp(c, rd(c, ea_dir(c))); }
  static void cmp_ext(C& c) { cmp(c, rd(c, ea_ext(c))); }
  static void cmp_ix2(C& c) { cmp(c, rd(c, ea_ix2(c))); }
  static void cmp_ix1(C& c) { cmp(c, rd(c, ea_ix1(c))); }
  static void cmp_ix(C& c) { cmp(c, rd(c, ea_ix(c))); }

  static void sbc_imm(C& c) { sbc(c, fetch(c)); }
  static void sbc_dir(C& c) { sbc(c, rd(c, ea_dir(c))); }
  static void sbc_ext(C& c) { sbc(c, rd(c, ea_ext(c))); }
  static void sbc_ix2(C& c) { sbc(c, rd(c, ea_ix2(c))); }
  static void sbc_ix1(C& c) { sbc(c, rd(c, ea_ix1(c))); }
  static void sbc_ix(C& c) { sbc(c, rd(c, ea_ix(c))); }

  static void cpx_imm(C& c) { cpx(c, fetch(c)); }
  static void cpx_dir(C& c) { cpx(c, rd(c, ea_dir(c))); }
  static void cpx_ext(C& c) { cpx(c, rd(c, ea_ext(c))); }
  static void cpx_ix2(C& c) { cpx(c, rd(c, ea_ix2(c))); }
  static void cpx_ix1(C& c) { cpx(c, rd(c, ea_ix1(c))); }
  static void cpx_ix(C& c) { cpx(c, rd(c, ea_ix(c))); }

  static void and_imm(C& c) { and_(c, fetch(c)); }
  static void and_dir(C& c) { and_(c, rd(c, ea_dir(c))); }
  static void and_ext(C& c) { and_(c, rd(c, ea_ext(c))); }
  static void and_ix2(C& c) { and_(c, rd(c, ea_ix2(c))); }
  static void and_ix1(C& c) { and_(c, rd(c, ea_ix1(c))); }
  static void and_ix(C& c) { and_(c, rd(c, ea_ix(c))); }

  static void bit_imm(C& c) { bit(c, fetch(c)); }
  static void bit_dir(C& c) { bit(c, rd(c, ea_dir(c))); }
  static void bit_ext(C& c) { bit(c, rd(c, ea_ext(c))); }
  static void bit_ix2(C& c) { bit(c, rd(c, ea_ix2(c))); }
  static void bit_ix1(C& c) { bit(c, rd(c, ea_ix1(c))); }
  static void bit_ix(C& c) { bit(c, rd(c, ea_ix(c))); }

  static void lda_imm(C& c) { lda(c, fetch(c)); }
  static void lda_dir(C& c) { lda(c, rd(c, ea_dir(c))); }
  static void lda_ext(C& c) { lda(c, rd(c, ea_ext(c))); }
  static void lda_ix2(C& c) { lda(c, rd(c, ea_ix2(c))); }
  static void lda_ix1(C& c) { lda(c, rd(c, ea_ix1(c))); }
  static void lda_ix(C& c) { lda(c, rd(c, ea_ix(c))); }

  static void sta_dir(C& c) { sta(c, ea_dir(c)); }
  static void sta_ext(C& c) { sta(c, ea_ext(c)); }
  static void sta_ix2(C& c) { sta(c, ea_ix2(c)); }
  static void sta_ix1(C& c) { sta(c, ea_ix1(c)); }
  static void sta_ix(C& c) { sta(c, ea_ix(c)); }

  static void eor_imm(C& c) { eor(c, fetch(c)); }
  static void eor_dir(C& c) { eor(c, rd(c, ea_dir(c))); }
  static void eor_ext(C& c) { eor(c, rd(c, ea_ext(c))); }
  static void eor_ix2(C& c) { eor(c, rd(c, ea_ix2(c))); }
  static void eor_ix1(C& c) { eor(c, rd(c, ea_ix1(c))); }
  static void eor_ix(C& c) { eor(c, rd(c, ea_ix(c))); }

  static void adc_imm(C& c) { adc(c, fetch(c)); }
  static void adc_dir(C& c) { adc(c, rd(c, ea_dir(c))); }
  static void adc_ext(C& c) { adc(c, rd(c, ea_ext(c))); }
  static void adc_ix2(C& c) { adc(c, rd(c, ea_ix2(c))); }
  static void adc_ix1(C& c) { adc(c, rd(c, ea_ix1(c))); }
  static void adc_ix(C& c) { adc(c, rd(c, ea_ix(c))); }

  static void ora_imm(C& c) { ora(c, fetch(c)); }
  static void ora_dir(C& c) { ora(c, rd(c, ea_dir(c))); }
  static void ora_ext(C& c) { ora(c, rd(c, ea_ext(c))); }
  static void ora_ix2(C& c) { ora(c, rd(c, ea_ix2(c))); }
  static void ora_ix1(C& c) { ora(c, rd(c, ea_ix1(c))); }
  static void ora_ix(C& c) { ora(c, rd(c, ea_ix(c))); }

  static void add_imm(C& c) { add(c, fetch(c)); }
  static void add_dir(C& c) { add(c, rd(c, ea_dir(c))); }
  static void add_ext(C& c) { add(c, rd(c, ea_ext(c))); }
  static void add_ix2(C& c) { add(c, rd(c, ea_ix2(c))); }
  static void add_ix1(C& c) { add(c, rd(c, ea_ix1(c))); }
  static void add_ix(C& c) { add(c, rd(c, ea_ix(c))); }

  static void ldx_imm(C& c) { ldx(c, fetch(c)); }
  static void ldx_dir(C& c) { ldx(c, rd(c, ea_dir(c))); }
  static void ldx_ext(C& c) { ldx(c, rd(c, ea_ext(c))); }
  static void ldx_ix2(C& c) { ldx(c, rd(c, ea_ix2(c))); }
  static void ldx_ix1(C& c) { ldx(c, rd(c, ea_ix1(c))); }
  static void ldx_ix(C& c) { ldx(c, rd(c, ea_ix(c))); }

  static void stx_dir(C& c) { stx(c, ea_dir(c)); }
  static void stx_ext(C& c) { stx(c, ea_ext(c)); }
  static void stx_ix2(C& c) { stx(c, ea_ix2(c)); }
  static void stx_ix1(C& c) { stx(c, ea_ix1(c)); }
  static void stx_ix(C& c) { stx(c, ea_ix(c)); }

  // ---- Jumps and subroutines --------------------------------------------
  //
  // JMP, JSR, BSR: no flags.  JMP dd 2, hhll 3, eeff,X 4, ff,X 3, ,X 2.
  // JSR dd 5, hhll 6, eeff,X 7, ff,X 6, ,X 5; BSR 6; RTS 6.
  // JSR and BSR push the next instruction's address, PCL first.

  static void jsr(C& c, uint16_t ea, uint16_t length) {
    pushPc(c);
    if (c.report_calls_)
      c.bus_->called(static_cast<uint16_t>(c.regs_.pc - length), ea, spBefore(c, 2), false);
    c.regs_.pc = ea;
  }

  static void jmp_dir(C& c) { c.regs_.pc = ea_dir(c); }
  static void jmp_ext(C& c) { c.regs_.pc = ea_ext(c); }
  static void jmp_ix2(C& c) { c.regs_.pc = ea_ix2(c); }
  static void jmp_ix1(C& c) { c.regs_.pc = ea_ix1(c); }
  static void jmp_ix(C& c) { c.regs_.pc = ea_ix(c); }

  static void jsr_dir(C& c) { jsr(c, ea_dir(c), 2); }
  static void jsr_ext(C& c) { jsr(c, ea_ext(c), 3); }
  static void jsr_ix2(C& c) { jsr(c, ea_ix2(c), 3); }
  static void jsr_ix1(C& c) { jsr(c, ea_ix1(c), 2); }
  static void jsr_ix(C& c) { jsr(c, ea_ix(c), 1); }

  static void bsr(C& c) {
    auto offset = static_cast<int8_t>(fetch(c));
    jsr(c, static_cast<uint16_t>(c.regs_.pc + offset), 2);
  }
  static void rts(C& c) {
    pullPc(c);
    if (c.report_calls_) c.bus_->returned(c.regs_.sp);
  }

  // ---- Relative branches -------------------------------------------------
  //
  // No flags; 3 cycles taken or not.  The offset is signed and counts from
  // the next instruction.  BHI/BLS test C|Z, BHCC/BHCS test H, BMC/BMS test
  // I, BIL/BIH the IRQ pin.

  static void branch(C& c, bool taken) {
    auto offset = static_cast<int8_t>(fetch(c));
    if (taken) c.regs_.pc = static_cast<uint16_t>(c.regs_.pc + offset);
  }
  static bool is(C& c, uint8_t flag) { return c.regs_.ccr & flag; }

  static void bra(C& c) { branch(c, true); }
  static void brn(C& c) { branch(c, false); }
  static void bhi(C& c) { branch(c, !is(c, kC | kZ)); }
  static void bls(C& c) { branch(c, is(c, kC | kZ)); }
  static void bcc(C& c) { branch(c, !is(c, kC)); }
  static void bcs(C& c) { branch(c, is(c, kC)); }
  static void bne(C& c) { branch(c, !is(c, kZ)); }
  static void beq(C& c) { branch(c, is(c, kZ)); }
  static void bhcc(C& c) { branch(c, !is(c, kH)); }
  static void bhcs(C& c) { branch(c, is(c, kH)); }
  static void bpl(C& c) { branch(c, !is(c, kN)); }
  static void bmi(C& c) { branch(c, is(c, kN)); }
  static void bmc(C& c) { branch(c, !is(c, kI)); }
  static void bms(C& c) { branch(c, is(c, kI)); }
  static void bil(C& c) { branch(c, !c.bus_->irqPinHigh()); }
  static void bih(C& c) { branch(c, c.bus_->irqPinHigh()); }

  // ---- Bit test and branch, bit set and clear (direct page) ---------------
  //
  // BRSET n / BRCLR n dd,rr: C = bit n of M(dd); branch from PC + 3; 5 cycles.
  // BSET n / BCLR n dd: no flags; 5 cycles.

  template <int N>
  static void brset(C& c) {
    bool set = (rd(c, ea_dir(c)) >> N) & 1;
    setFlag(c, kC, set);
    branch(c, set);
  }
  template <int N>
  static void brclr(C& c) {
    bool set = (rd(c, ea_dir(c)) >> N) & 1;
    setFlag(c, kC, set);
    branch(c, !set);
  }
  template <int N>
  static void bset(C& c) {
    uint16_t ea = ea_dir(c);
    wr(c, ea, static_cast<uint8_t>(rd(c, ea) | (1 << N)));
  }
  template <int N>
  static void bclr(C& c) {
    uint16_t ea = ea_dir(c);
    wr(c, ea, static_cast<uint8_t>(rd(c, ea) & ~(1 << N)));
  }

  // ---- Read-modify-write on memory, A or X ------------------------------
  //
  // NEG: N Z C (C = result not 0).  COM: N Z, C set.  LSR: N cleared, Z, C =
  // bit 0.  ROR: C into bit 7, C = bit 0.  ASR: bit 7 kept, C = bit 0.
  // LSL: C = bit 7.  ROL: C into bit 0, C = bit 7.  DEC, INC, TST: N Z.
  // CLR: N cleared, Z set.  H and I unchanged by all.
  // Cycles: dd 5, A 3, X 3, ff,X 6, ,X 5; TST one fewer on memory (dd 4,
  // ff,X 5, ,X 4), TSTA and TSTX 3.

  static uint8_t neg(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(-m);
    setFlag(c, kC, r != 0);
    setNZ(c, r);
    return r;
  }
  static uint8_t com(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(~m);
    setFlag(c, kC, true);
    setNZ(c, r);
    return r;
  }
  static uint8_t lsr(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m >> 1);
    setFlag(c, kC, m & 1);
    setNZ(c, r);
    return r;
  }
  static uint8_t ror(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m >> 1 | carry(c) << 7);
    setFlag(c, kC, m & 1);
    setNZ(c, r);
    return r;
  }
  static uint8_t asr(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m >> 1 | (m & 0x80));
    setFlag(c, kC, m & 1);
    setNZ(c, r);
    return r;
  }
  static uint8_t lsl(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m << 1);
    setFlag(c, kC, m & 0x80);
    setNZ(c, r);
    return r;
  }
  static uint8_t rol(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m << 1 | carry(c));
    setFlag(c, kC, m & 0x80);
    setNZ(c, r);
    return r;
  }
  static uint8_t dec(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m - 1);
    setNZ(c, r);
    return r;
  }
  static uint8_t inc(C& c, uint8_t m) {
    auto r = static_cast<uint8_t>(m + 1);
    setNZ(c, r);
    return r;
  }
  static void tst(C& c, uint8_t m) { setNZ(c, m); }
  static uint8_t clr(C& c) {
    setNZ(c, 0);
    return 0;
  }

  using Modify = uint8_t (*)(C&, uint8_t);
  template <Modify Op>
  static void rmw(C& c, uint16_t ea) {
    wr(c, ea, Op(c, rd(c, ea)));
  }

  static void neg_dir(C& c) { rmw<neg>(c, ea_dir(c)); }
  static void nega(C& c) { c.regs_.a = neg(c, c.regs_.a); }
  static void negx(C& c) { c.regs_.x = neg(c, c.regs_.x); }
  static void neg_ix1(C& c) { rmw<neg>(c, ea_ix1(c)); }
  static void neg_ix(C& c) { rmw<neg>(c, ea_ix(c)); }

  static void com_dir(C& c) { rmw<com>(c, ea_dir(c)); }
  static void coma(C& c) { c.regs_.a = com(c, c.regs_.a); }
  static void comx(C& c) { c.regs_.x = com(c, c.regs_.x); }
  static void com_ix1(C& c) { rmw<com>(c, ea_ix1(c)); }
  static void com_ix(C& c) { rmw<com>(c, ea_ix(c)); }

  static void lsr_dir(C& c) { rmw<lsr>(c, ea_dir(c)); }
  static void lsra(C& c) { c.regs_.a = lsr(c, c.regs_.a); }
  static void lsrx(C& c) { c.regs_.x = lsr(c, c.regs_.x); }
  static void lsr_ix1(C& c) { rmw<lsr>(c, ea_ix1(c)); }
  static void lsr_ix(C& c) { rmw<lsr>(c, ea_ix(c)); }

  static void ror_dir(C& c) { rmw<ror>(c, ea_dir(c)); }
  static void rora(C& c) { c.regs_.a = ror(c, c.regs_.a); }
  static void rorx(C& c) { c.regs_.x = ror(c, c.regs_.x); }
  static void ror_ix1(C& c) { rmw<ror>(c, ea_ix1(c)); }
  static void ror_ix(C& c) { rmw<ror>(c, ea_ix(c)); }

  static void asr_dir(C& c) { rmw<asr>(c, ea_dir(c)); }
  static void asra(C& c) { c.regs_.a = asr(c, c.regs_.a); }
  static void asrx(C& c) { c.regs_.x = asr(c, c.regs_.x); }
  static void asr_ix1(C& c) { rmw<asr>(c, ea_ix1(c)); }
  static void asr_ix(C& c) { rmw<asr>(c, ea_ix(c)); }

  static void lsl_dir(C& c) { rmw<lsl>(c, ea_dir(c)); }
  static void lsla(C& c) { c.regs_.a = lsl(c, c.regs_.a); }
  static void lslx(C& c) { c.regs_.x = lsl(c, c.regs_.x); }
  static void lsl_ix1(C& c) { rmw<lsl>(c, ea_ix1(c)); }
  static void lsl_ix(C& c) { rmw<lsl>(c, ea_ix(c)); }

  static void rol_dir(C& c) { rmw<rol>(c, ea_dir(c)); }
  static void rola(C& c) { c.regs_.a = rol(c, c.regs_.a); }
  static void rolx(C& c) { c.regs_.x = rol(c, c.regs_.x); }
  static void rol_ix1(C& c) { rmw<rol>(c, ea_ix1(c)); }
  static void rol_ix(C& c) { rmw<rol>(c, ea_ix(c)); }

  static void dec_dir(C& c) { rmw<dec>(c, ea_dir(c)); }
  static void deca(C& c) { c.regs_.a = dec(c, c.regs_.a); }
  static void decx(C& c) { c.regs_.x = dec(c, c.regs_.x); }
  static void dec_ix1(C& c) { rmw<dec>(c, ea_ix1(c)); }
  static void dec_ix(C& c) { rmw<dec>(c, ea_ix(c)); }

  static void inc_dir(C& c) { rmw<inc>(c, ea_dir(c)); }
  static void inca(C& c) { c.regs_.a = inc(c, c.regs_.a); }
  static void incx(C& c) { c.regs_.x = inc(c, c.regs_.x); }
  static void inc_ix1(C& c) { rmw<inc>(c, ea_ix1(c)); }
  static void inc_ix(C& c) { rmw<inc>(c, ea_ix(c)); }

  static void tst_dir(C& c) { tst(c, rd(c, ea_dir(c))); }
  static void tsta(C& c) { tst(c, c.regs_.a); }
  static void tstx(C& c) { tst(c, c.regs_.x); }
  static void tst_ix1(C& c) { tst(c, rd(c, ea_ix1(c))); }
  static void tst_ix(C& c) { tst(c, rd(c, ea_ix(c))); }

  // CLR writes without reading first, so clearing an I/O register has no
  // read side effect.
  static void clr_dir(C& c) { wr(c, ea_dir(c), clr(c)); }
  static void clra(C& c) { c.regs_.a = clr(c); }
  static void clrx(C& c) { c.regs_.x = clr(c); }
  static void clr_ix1(C& c) { wr(c, ea_ix1(c), clr(c)); }
  static void clr_ix(C& c) { wr(c, ea_ix(c), clr(c)); }

  // ---- Inherent control instructions -------------------------------------
  //
  // MUL: X:A = X * A; H and C cleared; 11 cycles.
  // RTI: CCR, A, X, PCH, PCL from the stack; 9 cycles.  RTS 6.
  // SWI: interrupt entry through $1FFC, I set; 10 cycles.
  // STOP, WAIT: I cleared, the core halts; 2 cycles.
  // TAX, TXA, RSP (SP = $FF), NOP: no flags.  CLC, SEC: C.  CLI, SEI: I.
  // All 2 cycles.

  static void mul(C& c) {
    unsigned product = c.regs_.x * c.regs_.a;
    c.regs_.x = static_cast<uint8_t>(product >> 8);
    c.regs_.a = static_cast<uint8_t>(product);
    c.regs_.ccr &= static_cast<uint8_t>(~(kH | kC));
  }
  static void rti(C& c) {
    c.regs_.ccr = static_cast<uint8_t>(pull(c) | 0xE0);
    c.regs_.a = pull(c);
    c.regs_.x = pull(c);
    pullPc(c);
    if (c.report_calls_) c.bus_->returned(c.regs_.sp);
  }
  static void swi(C& c) { interrupt(c, kSwiVector, static_cast<uint16_t>(c.regs_.pc - 1)); }
  static void stop(C& c) {
    c.regs_.ccr &= static_cast<uint8_t>(~kI);
    c.stopped_ = true;
  }
  static void wait(C& c) {
    c.regs_.ccr &= static_cast<uint8_t>(~kI);
    c.waiting_ = true;
  }
  static void tax(C& c) { c.regs_.x = c.regs_.a; }
  static void txa(C& c) { c.regs_.a = c.regs_.x; }
  static void clc(C& c) { setFlag(c, kC, false); }
  static void sec(C& c) { setFlag(c, kC, true); }
  static void cli(C& c) { setFlag(c, kI, false); }
  static void sei(C& c) { setFlag(c, kI, true); }
  static void rsp(C& c) { c.regs_.sp = 0xFF; }
  static void nop(C&) {}

  /// An opcode the chip does not define: counted, and run as a no-operation.
  static void ill(C& c) { ++c.illegal_; }
};

// The decode table, in opcode-map order: one row per high nibble.
const std::array<Cpu6805::Exec::Handler, 256> Cpu6805::Exec::kTable = {
    // 0: BRSET/BRCLR n,dd,rr
    brset<0>, brclr<0>, brset<1>, brclr<1>, brset<2>, brclr<2>, brset<3>, brclr<3>,  //
    brset<4>, brclr<4>, brset<5>, brclr<5>, brset<6>, brclr<6>, brset<7>, brclr<7>,  //
    // 1: BSET/BCLR n,dd
    bset<0>, bclr<0>, bset<1>, bclr<1>, bset<2>, bclr<2>, bset<3>, bclr<3>,  //
    bset<4>, bclr<4>, bset<5>, bclr<5>, bset<6>, bclr<6>, bset<7>, bclr<7>,  //
    // 2: relative branches
    bra, brn, bhi, bls, bcc, bcs, bne, beq, bhcc, bhcs, bpl, bmi, bmc, bms, bil, bih,  //
    // 3: read-modify-write dd
    neg_dir, ill, ill, com_dir, lsr_dir, ill, ror_dir, asr_dir,      //
    lsl_dir, rol_dir, dec_dir, ill, inc_dir, tst_dir, ill, clr_dir,  //
    // 4: read-modify-write A, and MUL
    nega, ill, mul, coma, lsra, ill, rora, asra, lsla, rola, deca, ill, inca, tsta, ill, clra,  //
    // 5: read-modify-write X
    negx, ill, ill, comx, lsrx, ill, rorx, asrx, lslx, rolx, decx, ill, incx, tstx, ill, clrx,  //
    // 6: read-modify-write ff,X
    neg_ix1, ill, ill, com_ix1, lsr_ix1, ill, ror_ix1, asr_ix1,      //
    lsl_ix1, rol_ix1, dec_ix1, ill, inc_ix1, tst_ix1, ill, clr_ix1,  //
    // 7: read-modify-write ,X
    neg_ix, ill, ill, com_ix, lsr_ix, ill, ror_ix, asr_ix,     //
    lsl_ix, rol_ix, dec_ix, ill, inc_ix, tst_ix, ill, clr_ix,  //
    // 8: control
    rti, rts, ill, swi, ill, ill, ill, ill, ill, ill, ill, ill, ill, ill, stop, wait,  //
    // 9: control
    ill, ill, ill, ill, ill, ill, ill, tax, clc, sec, cli, sei, rsp, nop, ill, txa,  //
    // A: register/memory #ii, and BSR
    sub_imm, cmp_imm, sbc_imm, cpx_imm, and_imm, bit_imm, lda_imm, ill,  //
    eor_imm, adc_imm, ora_imm, add_imm, ill, bsr, ldx_imm, ill,          //
    // B: register/memory dd
    sub_dir, cmp_dir, sbc_dir, cpx_dir, and_dir, bit_dir, lda_dir, sta_dir,  //
    eor_dir, adc_dir, ora_dir, add_dir, jmp_dir, jsr_dir, ldx_dir, stx_dir,  //
    // C: register/memory hhll
    sub_ext, cmp_ext, sbc_ext, cpx_ext, and_ext, bit_ext, lda_ext, sta_ext,  //
    eor_ext, adc_ext, ora_ext, add_ext, jmp_ext, jsr_ext, ldx_ext, stx_ext,  //
    // D: register/memory eeff,X
    sub_ix2, cmp_ix2, sbc_ix2, cpx_ix2, and_ix2, bit_ix2, lda_ix2, sta_ix2,  //
    eor_ix2, adc_ix2, ora_ix2, add_ix2, jmp_ix2, jsr_ix2, ldx_ix2, stx_ix2,  //
    // E: register/memory ff,X
    sub_ix1, cmp_ix1, sbc_ix1, cpx_ix1, and_ix1, bit_ix1, lda_ix1, sta_ix1,  //
    eor_ix1, adc_ix1, ora_ix1, add_ix1, jmp_ix1, jsr_ix1, ldx_ix1, stx_ix1,  //
    // F: register/memory ,X
    sub_ix, cmp_ix, sbc_ix, cpx_ix, and_ix, bit_ix, lda_ix, sta_ix,  //
    eor_ix, adc_ix, ora_ix, add_ix, jmp_ix, jsr_ix, ldx_ix, stx_ix,  //
};

void Cpu6805::reset() {
  regs_ = Registers{};
  waiting_ = false;
  stopped_ = false;
  regs_.pc = static_cast<uint16_t>(bus_->read(kResetVector) << 8 | bus_->read(kResetVector + 1));
}

int Cpu6805::step() {
  // Interrupts are taken between instructions and only while I is clear.
  // The entry is SWI's sequence (five bytes pushed, I set, the vector
  // fetched) and costs SWI's 10 cycles: the MC68HC05RC16 manual gives an
  // interrupt's latency as the longest instruction plus 10 cycles of
  // stacking.
  if (!(regs_.ccr & kI)) {
    if (uint16_t vector = bus_->pendingInterrupt()) {
      waiting_ = false;
      stopped_ = false;
      Exec::interrupt(*this, vector, regs_.pc);
      bus_->interruptTaken(vector);
      ++interrupts_;
      return kInterruptCycles;
    }
  }
  if (waiting_ || stopped_) return 0;
  uint8_t opcode = Exec::fetch(*this);
  Exec::kTable[opcode](*this);
  return kCycles[opcode];
}

}  // namespace eepgm::board
