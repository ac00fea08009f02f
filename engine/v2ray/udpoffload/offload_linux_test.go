package udpoffload

import (
	"net"
	"testing"
	"time"

	"golang.org/x/net/ipv4"
	"golang.org/x/sys/unix"
)

// The reader hands on a packet's ECN mark, as QUIC reads it from the traffic class, and no other
// control message (the destination address QUIC asks for, an unmarked traffic class), however
// the packets were coalesced.
func TestOnlyTheECNMarkIsHandedOn(t *testing.T) {
	for _, c := range []struct {
		name string
		tos  int
		mark bool
	}{
		{"not ECN-capable", 0x00, false},
		{"a DSCP without ECN", 0xb8, false},
		{"ECT(0)", 0x02, true},
		{"ECT(1)", 0x01, true},
		{"congestion experienced", 0xbb, true},
	} {
		t.Run(c.name, func(t *testing.T) {
			receiver, sender := loopbackPair(t)
			setOption(t, receiver, unix.IPPROTO_IP, unix.IP_RECVTOS, 1) // as QUIC asks
			setOption(t, receiver, unix.IPPROTO_IP, unix.IP_PKTINFO, 1)
			setOption(t, sender, unix.IPPROTO_IP, unix.IP_TOS, c.tos)
			batch, ok := Coalescing(receiver).(interface {
				ReadBatch([]ipv4.Message, int) (int, error)
			})
			if !ok {
				t.Skip("no coalesced reads on this system")
			}
			const packets = 3
			for i := 0; i < packets; i++ {
				if _, err := sender.WriteTo(make([]byte, 1200), receiver.LocalAddr()); err != nil {
					t.Fatal(err)
				}
			}
			receiver.SetReadDeadline(time.Now().Add(20 * time.Second))
			ms := make([]ipv4.Message, 8)
			for i := range ms {
				ms[i].Buffers = [][]byte{make([]byte, 1452)}
				ms[i].OOB = make([]byte, 128)
			}
			for got := 0; got < packets; {
				n, err := batch.ReadBatch(ms, 0)
				if err != nil {
					t.Fatal(err)
				}
				for _, m := range ms[:n] {
					controls, err := unix.ParseSocketControlMessage(m.OOB[:m.NN])
					if err != nil {
						t.Fatal(err)
					}
					var mark []byte
					for _, control := range controls {
						if control.Header.Level != unix.IPPROTO_IP || control.Header.Type != unix.IP_TOS {
							t.Fatalf("packet %d: a control message of level %d, type %d", got, control.Header.Level, control.Header.Type)
						}
						mark = control.Data
					}
					if c.mark && (len(mark) == 0 || mark[0]&3 != byte(c.tos&3)) {
						t.Fatalf("packet %d: traffic class %v, sent %#x", got, mark, c.tos)
					}
					if !c.mark && mark != nil {
						t.Fatalf("packet %d: traffic class %v handed on, sent %#x", got, mark, c.tos)
					}
					got++
				}
			}
		})
	}
}

func setOption(t *testing.T, socket *net.UDPConn, level, option, value int) {
	raw, err := socket.SyscallConn()
	if err != nil {
		t.Fatal(err)
	}
	var set error
	if err := raw.Control(func(fd uintptr) { set = unix.SetsockoptInt(int(fd), level, option, value) }); err != nil || set != nil {
		t.Fatal(err, set)
	}
}
