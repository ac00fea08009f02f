package tuic

import (
	"bytes"
	"net"
	"testing"
)

func TestCommandsHaveTheirLayout(t *testing.T) {
	var uuid [16]byte
	for i := range uuid {
		uuid[i] = byte(i)
	}
	token := bytes.Repeat([]byte{0xaa}, 32)
	cases := []struct {
		name string
		got  []byte
		want []byte
	}{
		{"authenticate", Authenticate(uuid, token), append(append([]byte{5, 0}, uuid[:]...), token...)},
		{"connect to a domain", Connect(Address{Domain: "example.test", Port: 443}),
			append(append([]byte{5, 1, 0, 12}, "example.test"...), 1, 0xbb)},
		{"connect to IPv4", Connect(Address{IP: net.IPv4(127, 0, 0, 1), Port: 80}), []byte{5, 1, 1, 127, 0, 0, 1, 0, 80}},
		{"connect to IPv6", Connect(Address{IP: net.ParseIP("::1"), Port: 53}),
			append(append([]byte{5, 1, 2}, net.ParseIP("::1")...), 0, 53)},
		{"dissociate", Dissociate(0x1234), []byte{5, 3, 0x12, 0x34}},
		{"heartbeat", Heartbeat(), []byte{5, 4}},
		{"one packet", Packets(7, 9, Address{IP: net.IPv4(10, 0, 0, 1), Port: 53}, []byte("dns"), 1200)[0],
			append([]byte{5, 2, 0, 7, 0, 9, 1, 0, 0, 3, 1, 10, 0, 0, 1, 0, 53}, "dns"...)},
	}
	for _, c := range cases {
		if !bytes.Equal(c.got, c.want) {
			t.Errorf("%s: % x, want % x", c.name, c.got, c.want)
		}
	}
}

// Packets cut into fragments come back whole, in any order of arrival, with the first
// fragment's address.
func TestFragmentsComeBackWhole(t *testing.T) {
	payload := make([]byte, 5000)
	for i := range payload {
		payload[i] = byte(i * 7)
	}
	targets := []Address{
		{Domain: "a-rather-long-name.example.test", Port: 5353},
		{IP: net.IPv4(192, 0, 2, 1).To4(), Port: 53},
		{IP: net.ParseIP("2001:db8::1"), Port: 53},
	}
	for _, target := range targets {
		for _, limit := range []int{1200, 64, 0xffff} {
			commands := Packets(3, 11, target, payload, limit)
			if limit < 0xffff && len(commands) < 2 {
				t.Fatalf("%v, limit %d: not fragmented", target, limit)
			}
			var r Reassembler
			var whole []byte
			var source Address
			var done bool
			for i := len(commands) - 1; i >= 0; i-- {
				if len(commands[i]) > limit {
					t.Fatalf("%v: fragment of %d bytes over the limit %d", target, len(commands[i]), limit)
				}
				reader := bytes.NewReader(commands[i])
				if command, err := ReadHead(reader); err != nil || command != CommandPacket {
					t.Fatalf("%v: head %d, %v", target, command, err)
				}
				f, err := ReadPacket(reader)
				if err != nil || reader.Len() != 0 {
					t.Fatalf("%v: %v, %d bytes left", target, err, reader.Len())
				}
				whole, source, done = r.Add(f)
				if done != (i == 0) {
					t.Fatalf("%v: whole after %d of %d fragments", target, len(commands)-i, len(commands))
				}
			}
			if !bytes.Equal(whole, payload) || source.String() != target.String() {
				t.Errorf("%v, limit %d: %d bytes from %v", target, limit, len(whole), source)
			}
		}
	}
}

func TestMalformedPacketsAreRefused(t *testing.T) {
	cases := map[string][]byte{
		"other version":             {4, 2, 0, 1, 0, 1, 1, 0, 0, 0, 1, 127, 0, 0, 1, 0, 53},
		"fragment past total":       {5, 2, 0, 1, 0, 1, 2, 2, 0, 0, 0xff},
		"no fragments":              {5, 2, 0, 1, 0, 1, 0, 0, 0, 0, 0xff},
		"unknown address type":      {5, 2, 0, 1, 0, 1, 1, 0, 0, 0, 9},
		"payload shorter than said": {5, 2, 0, 1, 0, 1, 1, 0, 0, 9, 1, 127, 0, 0, 1, 0, 53, 'x'},
	}
	for name, command := range cases {
		reader := bytes.NewReader(command)
		if _, err := ReadHead(reader); err == nil {
			if _, err := ReadPacket(reader); err == nil {
				t.Errorf("%s: accepted", name)
			}
		}
	}
}

// FuzzServerPacket reads what a server may send as a packet; nothing it sends may crash the
// reader or the reassembly.
func FuzzServerPacket(f *testing.F) {
	for _, c := range Packets(1, 1, Address{Domain: "example.test", Port: 53}, make([]byte, 300), 120) {
		f.Add(c)
	}
	f.Add(Packets(1, 2, Address{IP: net.ParseIP("::1"), Port: 53}, []byte("x"), 1200)[0])
	f.Fuzz(func(t *testing.T, command []byte) {
		var r Reassembler
		for i := 0; i < 3; i++ {
			reader := bytes.NewReader(command)
			if kind, err := ReadHead(reader); err != nil || kind != CommandPacket {
				return
			}
			if f, err := ReadPacket(reader); err == nil {
				r.Add(f)
			}
		}
	})
}
