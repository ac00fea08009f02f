package udpoffload

import (
	"bytes"
	"net"
	"testing"
	"time"

	"golang.org/x/net/ipv4"
)

// Runs of equal packets with a shorter last one, other sizes between them, written segmented or
// one by one: the reader hands out every packet whole, in order, from its sender, however the
// kernel coalesced them.
func TestWritesReadAsThePacketsSent(t *testing.T) {
	for _, segmented := range []bool{true, false} {
		t.Run(map[bool]string{true: "segmented", false: "one by one"}[segmented], func(t *testing.T) {
			readAsSent(t, segmented)
		})
	}
}

func readAsSent(t *testing.T, segmented bool) {
	receiver, sender := loopbackPair(t)
	reader, writer := Coalescing(receiver), net.PacketConn(sender)
	if segmented {
		writer = Segmenting(sender)
	}
	defer writer.Close()
	receiver.SetReadBuffer(4 << 20)
	batch, ok := reader.(interface {
		ReadBatch([]ipv4.Message, int) (int, error)
	})
	if !ok {
		t.Skip("no coalesced reads on this system")
	}

	var sent [][]byte
	for i, size := range []int{1200, 1200, 1200, 700, 1200, 1200, 1300, 1300, 50, 1252, 1252, 1252, 1252, 1252} {
		p := bytes.Repeat([]byte{byte(i + 1)}, size)
		sent = append(sent, p)
		if _, err := writer.WriteTo(p, receiver.LocalAddr()); err != nil {
			t.Fatal(err)
		}
	}
	for i := 0; i < 100; i++ { // a run as long as a write takes, and the next
		p := bytes.Repeat([]byte{byte(i)}, 1350)
		sent = append(sent, p)
		if _, err := writer.WriteTo(p, receiver.LocalAddr()); err != nil {
			t.Fatal(err)
		}
	}

	receiver.SetReadDeadline(time.Now().Add(20 * time.Second))
	ms := make([]ipv4.Message, 8)
	for i := range ms {
		ms[i].Buffers = [][]byte{make([]byte, 1452)}
		ms[i].OOB = make([]byte, 128)
	}
	for got := 0; got < len(sent); {
		n, err := batch.ReadBatch(ms, 0)
		if err != nil {
			t.Fatalf("after %d of %d packets: %v", got, len(sent), err)
		}
		for _, m := range ms[:n] {
			if !bytes.Equal(m.Buffers[0][:m.N], sent[got]) {
				t.Fatalf("packet %d: %d bytes of %d, first %d", got, m.N, len(sent[got]), m.Buffers[0][0])
			}
			if m.Addr.String() != sender.LocalAddr().String() {
				t.Fatalf("packet %d from %v, sent from %v", got, m.Addr, sender.LocalAddr())
			}
			got++
		}
	}
}

// loopbackPair opens a receiving and a sending UDP socket on 127.0.0.1, closed when the test ends.
func loopbackPair(t *testing.T) (receiver, sender *net.UDPConn) {
	t.Helper()
	for _, socket := range []**net.UDPConn{&receiver, &sender} {
		conn, err := net.ListenUDP("udp4", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1)})
		if err != nil {
			t.Fatal(err)
		}
		t.Cleanup(func() { conn.Close() })
		*socket = conn
	}
	return receiver, sender
}
