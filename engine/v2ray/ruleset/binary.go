package ruleset

import (
	"bufio"
	"bytes"
	"compress/zlib"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"net/netip"
)

// The compiled form: "SRS", a version byte, then a zlib stream holding the number of rules
// (uvarint) and each rule. A rule is a type byte (0 default, 1 logical). A default rule is a
// list of items (a type byte and its content) closed by 0xFF, then its invert flag (a byte). A
// logical rule is its mode byte (0 and, 1 or), the number of its rules, them, and its invert
// flag. Lists of texts are a uvarint count and each text as a uvarint length and its bytes.
var magic = []byte("SRS")

const (
	binaryVersion = 1

	itemNetwork       = 1
	itemDomain        = 2
	itemDomainKeyword = 3
	itemDomainRegex   = 4
	itemIPCIDR        = 6
	itemPort          = 9
	itemPortRange     = 10
	itemFinal         = 0xFF

	ipSetVersion = 1

	// The most a compiled set may hold once inflated.
	maxInflated = 256 << 20
)

// IsBinary tells whether data begins like the compiled form.
func IsBinary(data []byte) bool { return bytes.HasPrefix(data, magic) }

type reader struct {
	r       *bufio.Reader
	scratch [4096]byte // short texts are read here and copied once into their string
}

var errTooLong = errors.New("count larger than the data")

func (r *reader) byte() (byte, error) { return r.r.ReadByte() }

func (r *reader) uvarint() (uint64, error) { return binary.ReadUvarint(r.r) }

// count reads a list length; no list holds more entries than there are bytes left.
func (r *reader) count() (int, error) {
	n, err := r.uvarint()
	if err != nil {
		return 0, err
	}
	if n > maxInflated {
		return 0, errTooLong
	}
	return int(n), nil
}

func (r *reader) bytes() ([]byte, error) {
	n, err := r.count()
	if err != nil {
		return nil, err
	}
	if n <= 4096 {
		out := make([]byte, n)
		_, err := io.ReadFull(r.r, out)
		return out, err
	}
	// A long text grows with what is really there, not with what its length claims.
	var buf bytes.Buffer
	if _, err := io.CopyN(&buf, r.r, int64(n)); err != nil {
		return nil, err
	}
	return buf.Bytes(), nil
}

func (r *reader) strings() ([]string, error) {
	n, err := r.count()
	if err != nil {
		return nil, err
	}
	// Room for what the count claims, within reason: a list grows past that with what is there.
	out := make([]string, 0, minInt(n, 1<<16))
	for i := 0; i < n; i++ {
		text, err := r.text()
		if err != nil {
			return nil, err
		}
		out = append(out, text)
	}
	return out, nil
}

// text reads one text (a uvarint length and its bytes).
func (r *reader) text() (string, error) {
	n, err := r.count()
	if err != nil {
		return "", err
	}
	if n <= len(r.scratch) {
		b := r.scratch[:n]
		if _, err := io.ReadFull(r.r, b); err != nil {
			return "", err
		}
		return string(b), nil
	}
	var buf bytes.Buffer
	if _, err := io.CopyN(&buf, r.r, int64(n)); err != nil {
		return "", err
	}
	return buf.String(), nil
}

func minInt(a, b int) int {
	if a < b {
		return a
	}
	return b
}

// ReadBinary reads the compiled form.
func ReadBinary(data []byte) (*Set, error) {
	if len(data) < 4 || !IsBinary(data) {
		return nil, errors.New("not a compiled rule set (no SRS header)")
	}
	if data[3] != binaryVersion {
		return nil, fmt.Errorf("compiled rule set version %d is not supported", data[3])
	}
	z, err := zlib.NewReader(bytes.NewReader(data[4:]))
	if err != nil {
		return nil, fmt.Errorf("compressed body: %w", err)
	}
	defer z.Close()
	r := &reader{r: bufio.NewReader(io.LimitReader(z, maxInflated))}
	n, err := r.count()
	if err != nil {
		return nil, fmt.Errorf("rule count: %w", err)
	}
	set := &Set{Version: int(data[3])}
	for i := 0; i < n; i++ {
		rule, err := r.rule(0)
		if err != nil {
			return nil, fmt.Errorf("rule %d: %w", i+1, err)
		}
		set.Rules = append(set.Rules, rule)
	}
	switch _, err := r.byte(); err {
	case io.EOF:
	case nil:
		return nil, errors.New("data after the last rule")
	default:
		return nil, fmt.Errorf("compressed body: %w", err)
	}
	return set, nil
}

func (r *reader) rule(depth int) (Rule, error) {
	if depth > MaxDepth {
		return Rule{}, fmt.Errorf("logical rules nest deeper than %d", MaxDepth)
	}
	kind, err := r.byte()
	if err != nil {
		return Rule{}, err
	}
	var rule Rule
	switch kind {
	case 0:
		if err := r.items(&rule); err != nil {
			return Rule{}, err
		}
	case 1:
		mode, err := r.byte()
		if err != nil {
			return Rule{}, err
		}
		switch mode {
		case 0:
			rule.Mode = "and"
		case 1:
			rule.Mode = "or"
		default:
			return Rule{}, fmt.Errorf("unknown logical mode %d", mode)
		}
		rule.Type = "logical"
		n, err := r.count()
		if err != nil {
			return Rule{}, err
		}
		for i := 0; i < n; i++ {
			sub, err := r.rule(depth + 1)
			if err != nil {
				return Rule{}, err
			}
			rule.Rules = append(rule.Rules, sub)
		}
	default:
		return Rule{}, fmt.Errorf("unknown rule type %d", kind)
	}
	invert, err := r.byte()
	if err != nil {
		return Rule{}, err
	}
	if invert > 1 {
		return Rule{}, fmt.Errorf("invert flag %d", invert)
	}
	rule.Invert = invert == 1
	return rule, rule.check()
}

func (r *reader) items(rule *Rule) error {
	for {
		item, err := r.byte()
		if err != nil {
			return err
		}
		switch item {
		case itemFinal:
			return nil
		case itemNetwork:
			rule.Network, err = r.strings()
		case itemDomain:
			// Full names, then suffixes (".x" matches below x only).
			if rule.Domain, err = r.strings(); err == nil {
				rule.DomainSuffix, err = r.strings()
			}
		case itemDomainKeyword:
			rule.DomainKeyword, err = r.strings()
		case itemDomainRegex:
			rule.DomainRegex, err = r.strings()
		case itemIPCIDR:
			rule.ipRanges, err = r.ipSet()
		case itemPort:
			var n int
			if n, err = r.count(); err == nil {
				for i := 0; i < n && err == nil; i++ {
					var b [2]byte
					if _, err = io.ReadFull(r.r, b[:]); err == nil {
						rule.Port = append(rule.Port, binary.BigEndian.Uint16(b[:]))
					}
				}
			}
		case itemPortRange:
			rule.PortRange, err = r.strings()
		default:
			return fmt.Errorf("unknown item type %d", item)
		}
		if err != nil {
			return fmt.Errorf("item %d: %w", item, err)
		}
	}
}

// An IP set: its version byte, the number of ranges (8 bytes, big-endian) and each range as
// its first and last address (each a uvarint length and the address's bytes).
func (r *reader) ipSet() ([]ipRange, error) {
	version, err := r.byte()
	if err != nil {
		return nil, err
	}
	if version != ipSetVersion {
		return nil, fmt.Errorf("IP set version %d", version)
	}
	var b [8]byte
	if _, err := io.ReadFull(r.r, b[:]); err != nil {
		return nil, err
	}
	n := binary.BigEndian.Uint64(b[:])
	if n > maxInflated {
		return nil, errTooLong
	}
	var out []ipRange
	for i := uint64(0); i < n; i++ {
		fromBytes, err := r.bytes()
		if err != nil {
			return nil, err
		}
		toBytes, err := r.bytes()
		if err != nil {
			return nil, err
		}
		from, ok1 := netip.AddrFromSlice(fromBytes)
		to, ok2 := netip.AddrFromSlice(toBytes)
		if !ok1 || !ok2 || from.BitLen() != to.BitLen() || to.Less(from) {
			return nil, fmt.Errorf("IP range %d is not a range", i+1)
		}
		out = append(out, ipRange{from, to})
	}
	return out, nil
}

type writer struct{ bytes.Buffer }

func (w *writer) uvarint(n uint64) {
	var b [binary.MaxVarintLen64]byte
	w.Write(b[:binary.PutUvarint(b[:], n)])
}

func (w *writer) strings(list []string) {
	w.uvarint(uint64(len(list)))
	for _, s := range list {
		w.uvarint(uint64(len(s)))
		w.WriteString(s)
	}
}

func (w *writer) rule(r *Rule) error {
	if r.Type == "logical" {
		w.WriteByte(1)
		mode := byte(0)
		if r.Mode == "or" {
			mode = 1
		}
		w.WriteByte(mode)
		w.uvarint(uint64(len(r.Rules)))
		for i := range r.Rules {
			if err := w.rule(&r.Rules[i]); err != nil {
				return err
			}
		}
	} else {
		w.WriteByte(0)
		if len(r.Network) > 0 {
			w.WriteByte(itemNetwork)
			w.strings(r.Network)
		}
		if len(r.Domain)+len(r.DomainSuffix) > 0 {
			w.WriteByte(itemDomain)
			w.strings(r.Domain)
			w.strings(r.DomainSuffix)
		}
		if len(r.DomainKeyword) > 0 {
			w.WriteByte(itemDomainKeyword)
			w.strings(r.DomainKeyword)
		}
		if len(r.DomainRegex) > 0 {
			w.WriteByte(itemDomainRegex)
			w.strings(r.DomainRegex)
		}
		if len(r.IPCIDR)+len(r.ipRanges) > 0 {
			ranges, err := r.addressRanges()
			if err != nil {
				return err
			}
			w.WriteByte(itemIPCIDR)
			w.WriteByte(ipSetVersion)
			var b [8]byte
			binary.BigEndian.PutUint64(b[:], uint64(len(ranges)))
			w.Write(b[:])
			for _, rg := range ranges {
				for _, a := range []netip.Addr{rg.from, rg.to} {
					s := a.AsSlice()
					w.uvarint(uint64(len(s)))
					w.Write(s)
				}
			}
		}
		if len(r.Port) > 0 {
			w.WriteByte(itemPort)
			w.uvarint(uint64(len(r.Port)))
			for _, p := range r.Port {
				w.WriteByte(byte(p >> 8))
				w.WriteByte(byte(p))
			}
		}
		if len(r.PortRange) > 0 {
			w.WriteByte(itemPortRange)
			w.strings(r.PortRange)
		}
		w.WriteByte(itemFinal)
	}
	if r.Invert {
		w.WriteByte(1)
	} else {
		w.WriteByte(0)
	}
	return nil
}

// WriteBinary writes the compiled form of a checked set.
func WriteBinary(set *Set) ([]byte, error) {
	var body writer
	body.uvarint(uint64(len(set.Rules)))
	for i := range set.Rules {
		if err := body.rule(&set.Rules[i]); err != nil {
			return nil, fmt.Errorf("rule %d: %w", i+1, err)
		}
	}
	var out bytes.Buffer
	out.Write(magic)
	out.WriteByte(binaryVersion)
	z, _ := zlib.NewWriterLevel(&out, zlib.BestCompression)
	z.Write(body.Bytes())
	z.Close()
	return out.Bytes(), nil
}
