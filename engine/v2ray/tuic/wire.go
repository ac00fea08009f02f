// Package tuic holds the commands of the TUIC protocol, version 5: what a client writes and the
// parsing of what a server sends back (UDP packets, whole or in fragments).
package tuic

import (
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"net"
	"strconv"
)

const Version = 5

// Command types.
const (
	CommandAuthenticate = 0
	CommandConnect      = 1
	CommandPacket       = 2
	CommandDissociate   = 3
	CommandHeartbeat    = 4
)

// Address types; "none" stands in the fragments after the first of a UDP packet.
const (
	addressNone   = 0xff
	addressDomain = 0
	addressIPv4   = 1
	addressIPv6   = 2
)

// PacketHeaderSize is the size of a Packet command before its address.
const PacketHeaderSize = 2 + 8

var errShort = errors.New("tuic: the command ends early")

// Address is a target or source address: a domain or an IP, and a port.
type Address struct {
	Domain string
	IP     net.IP
	Port   uint16
}

func (a Address) String() string {
	host := a.Domain
	if host == "" {
		host = a.IP.String()
	}
	return net.JoinHostPort(host, strconv.Itoa(int(a.Port)))
}

// AppendAddress writes `a` in the command's address form.
func AppendAddress(dst []byte, a Address) []byte {
	switch {
	case a.Domain != "":
		dst = append(append(dst, addressDomain, byte(len(a.Domain))), a.Domain...)
	case a.IP.To4() != nil:
		dst = append(append(dst, addressIPv4), a.IP.To4()...)
	default:
		dst = append(append(dst, addressIPv6), a.IP.To16()...)
	}
	return binary.BigEndian.AppendUint16(dst, a.Port)
}

// ReadAddress reads one address; a "none" address answers ok false.
func ReadAddress(r io.Reader) (a Address, ok bool, err error) {
	var kind [1]byte
	if _, err = io.ReadFull(r, kind[:]); err != nil {
		return a, false, err
	}
	switch kind[0] {
	case addressNone:
		return a, false, nil
	case addressDomain:
		var size [1]byte
		if _, err = io.ReadFull(r, size[:]); err != nil {
			return a, false, err
		}
		name := make([]byte, size[0])
		if _, err = io.ReadFull(r, name); err != nil {
			return a, false, err
		}
		a.Domain = string(name)
	case addressIPv4, addressIPv6:
		size := 4
		if kind[0] == addressIPv6 {
			size = 16
		}
		a.IP = make(net.IP, size)
		if _, err = io.ReadFull(r, a.IP); err != nil {
			return a, false, err
		}
	default:
		return a, false, fmt.Errorf("tuic: unknown address type %d", kind[0])
	}
	var port [2]byte
	if _, err = io.ReadFull(r, port[:]); err != nil {
		return a, false, err
	}
	a.Port = binary.BigEndian.Uint16(port[:])
	return a, true, nil
}

// Authenticate is the command that logs a connection in: the user's UUID and the token the TLS
// session exports for it (label the UUID, context the password).
func Authenticate(uuid [16]byte, token []byte) []byte {
	return append(append([]byte{Version, CommandAuthenticate}, uuid[:]...), token...)
}

// Connect opens a TCP relay to `target` on the stream it starts.
func Connect(target Address) []byte {
	return AppendAddress([]byte{Version, CommandConnect}, target)
}

// Dissociate ends the UDP session `assoc`.
func Dissociate(assoc uint16) []byte {
	return binary.BigEndian.AppendUint16([]byte{Version, CommandDissociate}, assoc)
}

// Heartbeat keeps the connection alive.
func Heartbeat() []byte { return []byte{Version, CommandHeartbeat} }

// Packets cuts one UDP packet for `target` into Packet commands (header and payload) of at most
// `limit` bytes each; a packet that fits is one command. The address rides on the first only.
func Packets(assoc, id uint16, target Address, payload []byte, limit int) [][]byte {
	first := len(AppendAddress(nil, target)) + PacketHeaderSize
	room := limit - first
	if room < 1 {
		room = 1
	}
	count := 1
	if len(payload) > room {
		count = 1 + (len(payload)-room+limit-PacketHeaderSize-2)/(limit-PacketHeaderSize-1)
	}
	if count > 255 {
		return nil
	}
	out := make([][]byte, 0, count)
	for i := 0; i < count; i++ {
		size := room
		if i > 0 {
			size = limit - PacketHeaderSize - 1
		}
		if size > len(payload) {
			size = len(payload)
		}
		command := []byte{Version, CommandPacket}
		command = binary.BigEndian.AppendUint16(command, assoc)
		command = binary.BigEndian.AppendUint16(command, id)
		command = append(command, byte(count), byte(i))
		command = binary.BigEndian.AppendUint16(command, uint16(size))
		if i == 0 {
			command = AppendAddress(command, target)
		} else {
			command = append(command, addressNone)
		}
		out = append(out, append(command, payload[:size]...))
		payload = payload[size:]
	}
	return out
}

// Fragment is one Packet command as read: its header, its address (first fragment) and payload.
type Fragment struct {
	Assoc, ID   uint16
	Total, Part byte
	Source      Address
	HasSource   bool
	Payload     []byte
}

// ReadHead reads a command's version and type.
func ReadHead(r io.Reader) (byte, error) {
	var head [2]byte
	if _, err := io.ReadFull(r, head[:]); err != nil {
		return 0, err
	}
	if head[0] != Version {
		return 0, fmt.Errorf("tuic: version %d", head[0])
	}
	return head[1], nil
}

// ReadPacket reads the rest of a Packet command, after its head, with its payload.
func ReadPacket(r io.Reader) (Fragment, error) {
	var f Fragment
	var fields [8]byte
	if _, err := io.ReadFull(r, fields[:]); err != nil {
		return f, err
	}
	f.Assoc = binary.BigEndian.Uint16(fields[0:])
	f.ID = binary.BigEndian.Uint16(fields[2:])
	f.Total, f.Part = fields[4], fields[5]
	size := binary.BigEndian.Uint16(fields[6:])
	if f.Total == 0 || f.Part >= f.Total {
		return f, fmt.Errorf("tuic: fragment %d of %d", f.Part, f.Total)
	}
	var err error
	if f.Source, f.HasSource, err = ReadAddress(r); err != nil {
		return f, err
	}
	f.Payload = make([]byte, size)
	if _, err := io.ReadFull(r, f.Payload); err != nil {
		return f, errShort
	}
	return f, nil
}

// Reassembler puts fragmented packets together again; it keeps a bounded number of unfinished
// packets and drops the oldest when more arrive.
type Reassembler struct {
	pending map[[2]uint16]*partial
	order   [][2]uint16
}

type partial struct {
	parts  [][]byte
	have   int
	source Address
	known  bool
}

const maxPending = 64

// Add takes one fragment; answers the whole packet and its source once every part arrived.
func (r *Reassembler) Add(f Fragment) ([]byte, Address, bool) {
	if f.Total == 1 {
		return f.Payload, f.Source, f.HasSource
	}
	if r.pending == nil {
		r.pending = map[[2]uint16]*partial{}
	}
	key := [2]uint16{f.Assoc, f.ID}
	p := r.pending[key]
	if p == nil || len(p.parts) != int(f.Total) {
		if len(r.order) >= maxPending {
			delete(r.pending, r.order[0])
			r.order = r.order[1:]
		}
		p = &partial{parts: make([][]byte, f.Total)}
		r.pending[key] = p
		r.order = append(r.order, key)
	}
	if p.parts[f.Part] == nil {
		p.parts[f.Part] = f.Payload
		p.have++
	}
	if f.HasSource {
		p.source, p.known = f.Source, true
	}
	if p.have < len(p.parts) || !p.known {
		return nil, Address{}, false
	}
	delete(r.pending, key)
	for i, k := range r.order {
		if k == key {
			r.order = append(r.order[:i], r.order[i+1:]...)
			break
		}
	}
	var whole []byte
	for _, part := range p.parts {
		whole = append(whole, part...)
	}
	return whole, p.source, true
}
