package hysteria

import (
	"bytes"
	"crypto/sha256"
	"encoding/binary"
	"net"
	"testing"
	"time"

	"golang.org/x/crypto/blake2b"
)

// The obfuscated packet is [salt][payload XOR hash(key + salt) repeated], as the descriptions
// give it; the same key reads it back, a packet shorter than its salt is dropped.
func TestObfuscationFollowsTheDescribedLayout(t *testing.T) {
	cases := []struct {
		name string
		salt int
		mask func([]byte) func([]byte) []byte
		hash func([]byte) []byte
	}{
		{"salamander", SalamanderSalt, Salamander, func(b []byte) []byte { s := blake2b.Sum256(b); return s[:] }},
		{"xplus", XplusSalt, Xplus, func(b []byte) []byte { s := sha256.Sum256(b); return s[:] }},
	}
	key := []byte("obfuscation key")
	payload := bytes.Repeat([]byte("0123456789abcdef"), 5) // longer than one hash
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			raw, err := net.ListenPacket("udp", "127.0.0.1:0")
			if err != nil {
				t.Fatal(err)
			}
			defer raw.Close()
			peer, err := net.ListenPacket("udp", "127.0.0.1:0")
			if err != nil {
				t.Fatal(err)
			}
			defer peer.Close()
			sender := &ObfuscatedConn{PacketConn: peer, SaltSize: c.salt, Mask: c.mask(key)}
			if _, err := sender.WriteTo(payload, raw.LocalAddr()); err != nil {
				t.Fatal(err)
			}
			raw.SetReadDeadline(time.Now().Add(10 * time.Second))
			packet := make([]byte, 2048)
			n, _, err := raw.ReadFrom(packet)
			if err != nil {
				t.Fatal(err)
			}
			packet = packet[:n]
			if len(packet) != c.salt+len(payload) {
				t.Fatalf("packet of %d bytes, want %d", len(packet), c.salt+len(payload))
			}
			stream := c.hash(append(append([]byte(nil), key...), packet[:c.salt]...))
			for i := range payload {
				if packet[c.salt+i]^stream[i%32] != payload[i] {
					t.Fatalf("byte %d is not the payload XOR the salted hash", i)
				}
			}

			// Back through a reader with the same key; a runt packet before it is skipped.
			reader := &ObfuscatedConn{PacketConn: raw, SaltSize: c.salt, Mask: c.mask(key)}
			peer.WriteTo(make([]byte, c.salt-1), raw.LocalAddr())
			peer.WriteTo(packet, raw.LocalAddr())
			got := make([]byte, 2048)
			n, _, err = reader.ReadFrom(got)
			if err != nil || !bytes.Equal(got[:n], payload) {
				t.Fatalf("read back %q, %v", got[:n], err)
			}
		})
	}
}

func TestReassemblyJoinsFragmentsAndForgetsIncompletePackets(t *testing.T) {
	var r Reassembly
	if got := r.Add(Datagram{Session: 1, Count: 1, Payload: []byte("whole")}); string(got) != "whole" {
		t.Fatalf("an unfragmented packet gave %q", got)
	}
	// Out of order, with a repeated fragment and one of another packet in between.
	steps := []struct {
		d    Datagram
		want string
	}{
		{Datagram{Session: 1, Packet: 7, Fragment: 2, Count: 3, Payload: []byte("c")}, ""},
		{Datagram{Session: 1, Packet: 7, Fragment: 0, Count: 3, Payload: []byte("a")}, ""},
		{Datagram{Session: 1, Packet: 7, Fragment: 0, Count: 3, Payload: []byte("X")}, ""},
		{Datagram{Session: 2, Packet: 7, Fragment: 1, Count: 3, Payload: []byte("other")}, ""},
		{Datagram{Session: 1, Packet: 7, Fragment: 3, Count: 3, Payload: []byte("out of range")}, ""},
		{Datagram{Session: 1, Packet: 7, Fragment: 1, Count: 3, Payload: []byte("b")}, "abc"},
	}
	for i, s := range steps {
		if got := r.Add(s.d); string(got) != s.want {
			t.Fatalf("step %d gave %q, want %q", i, got, s.want)
		}
	}
	// More incomplete packets than are kept: the oldest is forgotten, so its last fragment
	// completes nothing.
	for p := 0; p <= MaxPendingPackets; p++ {
		r.Add(Datagram{Session: 3, Packet: uint16(p), Fragment: 0, Count: 2, Payload: []byte("x")})
	}
	if got := r.Add(Datagram{Session: 3, Packet: 0, Fragment: 1, Count: 2, Payload: []byte("y")}); got != nil {
		t.Fatalf("a forgotten packet was completed: %q", got)
	}
	if got := r.Add(Datagram{Session: 3, Packet: MaxPendingPackets, Fragment: 1, Count: 2, Payload: []byte("y")}); string(got) != "xy" {
		t.Fatalf("the newest packet gave %q", got)
	}
}

func TestDatagramsOfBothGenerations(t *testing.T) {
	second := binary.BigEndian.AppendUint32(nil, 9)
	second = append(second, 0, 5, 1, 2)
	second = AppendVarint(second, uint64(len("127.0.0.1:53")))
	second = append(append(second, "127.0.0.1:53"...), "data"...)
	first := binary.BigEndian.AppendUint32(nil, 9)
	first = AppendHostPort(first, "127.0.0.1", 53)
	first = append(first, 0, 5, 1, 2, 0, 4)
	first = append(first, "data"...)
	want := Datagram{Session: 9, Packet: 5, Fragment: 1, Count: 2, Payload: []byte("data")}
	for _, c := range []struct {
		name    string
		message []byte
		parse   func([]byte) (Datagram, bool)
	}{{"second", second, ParseDatagram2}, {"first", first, ParseDatagram1}} {
		got, ok := c.parse(c.message)
		if !ok || got.Session != want.Session || got.Packet != want.Packet || got.Fragment != want.Fragment ||
			got.Count != want.Count || !bytes.Equal(got.Payload, want.Payload) {
			t.Errorf("%s: %+v, %v", c.name, got, ok)
		}
		// Cut anywhere inside its header (or, in the first generation, its data), it is refused.
		end := len(c.message) - len("data")
		if c.name == "first" {
			end = len(c.message)
		}
		for n := 0; n < end; n++ {
			if _, ok := c.parse(c.message[:n]); ok {
				t.Errorf("%s: %d of %d bytes taken", c.name, n, len(c.message))
			}
		}
	}
}

func TestFragmentsFitTheDatagram(t *testing.T) {
	payload := bytes.Repeat([]byte{1}, 2500)
	pieces, err := Fragments(payload, 100, 1100)
	if err != nil || len(pieces) != 3 || len(pieces[0]) != 1000 || len(pieces[2]) != 500 {
		t.Fatalf("%d pieces, %v", len(pieces), err)
	}
	if pieces, _ := Fragments(nil, 100, 1100); len(pieces) != 1 {
		t.Fatalf("an empty packet gave %d pieces", len(pieces))
	}
	if _, err := Fragments(make([]byte, 256*1000+1), 100, 1100); err != ErrTooLarge {
		t.Fatalf("256 fragments: %v", err)
	}
}

// What the server sends is read without panics and without allocating what it merely announces.
func FuzzDatagram(f *testing.F) {
	f.Add([]byte{0, 0, 0, 1, 0, 1, 0, 2, 1, 'a', 'x'})
	f.Add([]byte{0, 0, 0, 1, 0, 1, 'a', 0, 53, 0, 1, 0, 2, 0, 1, 'x'})
	f.Fuzz(func(t *testing.T, message []byte) {
		var r Reassembly
		for _, parse := range []func([]byte) (Datagram, bool){ParseDatagram1, ParseDatagram2} {
			if d, ok := parse(message); ok {
				if len(d.Payload) > len(message) {
					t.Fatal("payload larger than the message")
				}
				r.Add(d)
			}
		}
	})
}

func FuzzAnswers(f *testing.F) {
	f.Add([]byte{0, 2, 'o', 'k', 0})
	f.Add([]byte{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 'h', 'i'})
	f.Fuzz(func(t *testing.T, answer []byte) {
		ReadTCPAnswer(bytes.NewReader(answer))
		ReadServerHello(bytes.NewReader(answer))
		ReadResponse(bytes.NewReader(answer))
	})
}
