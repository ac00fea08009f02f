package gun

import (
	"bufio"
	"bytes"
	"strings"
	"testing"
)

func TestMessagesCarryTheStream(t *testing.T) {
	// A message holding "hi": not compressed, 4 bytes long, field 1 of 2 bytes.
	if got := Message([]byte("hi")); !bytes.Equal(got, []byte{0, 0, 0, 0, 4, 0x0a, 2, 'h', 'i'}) {
		t.Fatalf("Message(hi) = %x", got)
	}
	long := bytes.Repeat([]byte{7}, 300) // a length of two varint bytes
	stream := append(append(Message([]byte("hi")), Message(nil)...), Message(long)...)
	reader := bufio.NewReader(bytes.NewReader(stream))
	for _, want := range [][]byte{[]byte("hi"), nil, long} {
		got, err := ReadMessage(reader)
		if err != nil || !bytes.Equal(got, want) {
			t.Fatalf("ReadMessage = %x, %v; want %x", got, err, want)
		}
	}
	if _, err := ReadMessage(reader); err == nil {
		t.Fatal("a message past the end")
	}
}

func TestBrokenMessagesAreRefused(t *testing.T) {
	cases := map[string][]byte{
		"compressed":         {1, 0, 0, 0, 0},
		"too large":          {0, 0x01, 0, 0, 1},
		"cut short":          {0, 0, 0, 0, 9, 0x0a, 7, 'x'},
		"field past the end": {0, 0, 0, 0, 3, 0x0a, 9, 'x'},
		"bad wire type":      {0, 0, 0, 0, 2, 0x0b, 0},
		"unfinished varint":  {0, 0, 0, 0, 2, 0x08, 0x80},
	}
	for name, input := range cases {
		if _, err := ReadMessage(bufio.NewReader(bytes.NewReader(input))); err == nil {
			t.Errorf("%s: accepted", name)
		}
	}
	// Other fields are skipped.
	other := []byte{0, 0, 0, 0, 8, 0x10, 5, 0x1a, 1, 'z', 0x0a, 1, 'y'}
	if got, err := ReadMessage(bufio.NewReader(bytes.NewReader(other))); err != nil || string(got) != "y" {
		t.Errorf("with other fields: %q, %v", got, err)
	}
}

func FuzzReadMessage(f *testing.F) {
	f.Add(Message([]byte("seed")))
	f.Add([]byte{0, 0, 0, 0, 8, 0x10, 5, 0x1a, 1, 'z', 0x0a, 1, 'y'})
	f.Fuzz(func(t *testing.T, input []byte) {
		reader := bufio.NewReader(strings.NewReader(string(input)))
		for {
			data, err := ReadMessage(reader)
			if err != nil {
				return
			}
			if len(data) > MaxMessage {
				t.Fatalf("%d bytes from one message", len(data))
			}
		}
	})
}
