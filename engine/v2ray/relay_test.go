package main

import (
	"bytes"
	"io"
	"net"
	"strings"
	"testing"
	"testing/iotest"
	"time"

	"v2ray.com/core/common/buf"
)

// A stream connection's read comes to the core whole, in 2 KiB buffers, as soon as the read
// answers: nothing waits for the large buffer to fill.
func TestStreamReaderHandsOnWhatOneReadGave(t *testing.T) {
	client, server := net.Pipe()
	defer client.Close()
	defer server.Close()
	reader := newStreamReader(client)
	defer reader.release()
	payload := bytes.Repeat([]byte("0123456789"), 500) // 5000 bytes: three buffers
	for _, sent := range [][]byte{payload, []byte("a short answer, the sender then silent")} {
		go server.Write(sent)
		got := make(chan buf.MultiBuffer, 1)
		go func() {
			mb, _ := reader.ReadMultiBuffer()
			got <- mb
		}()
		select {
		case mb := <-got:
			if mb.String() != string(sent) || len(mb) != (len(sent)+buf.Size-1)/buf.Size {
				t.Fatalf("%d bytes in %d buffers, sent %d", mb.Len(), len(mb), len(sent))
			}
			buf.ReleaseMulti(mb)
		case <-time.After(10 * time.Second):
			t.Fatalf("the %d bytes sent were not handed on", len(sent))
		}
	}
}

// The bytes of a read that also ended the connection are kept, with the end.
func TestStreamReaderKeepsTheLastBytes(t *testing.T) {
	reader := newStreamReader(iotest.DataErrReader(strings.NewReader("the last bytes")))
	defer reader.release()
	mb, err := reader.ReadMultiBuffer()
	if mb.String() != "the last bytes" || err != io.EOF {
		t.Fatalf("%q, %v", mb.String(), err)
	}
}
