// Package udpoffload hands QUIC many packets per system call: a socket that reads the kernel's
// coalesced datagrams (UDP_GRO) and passes them on one packet at a time, and one that sends
// consecutive packets of one size to one address as one segmented write (UDP_SEGMENT). Both keep
// the socket's own ReadMsgUDP and WriteMsgUDP, so QUIC still reads its ECN bits.
package udpoffload

import "net"

// maxDatagram is the most a coalesced read or a segmented write carries.
const maxDatagram = 64 * 1024

// Coalescing gives a QUIC client a socket that reads coalesced datagrams where the system offers
// it, else the socket itself (another system, another kind of socket, or the option refused). Of
// each packet's control messages it hands on only the ECN mark, the one a client acts on.
func Coalescing(socket net.PacketConn) net.PacketConn {
	if udp, ok := socket.(*net.UDPConn); ok {
		if c := coalescing(udp); c != nil {
			return c
		}
	}
	return socket
}

// Segmenting gives QUIC a socket that sends runs of equal packets to one address in one system
// call where the system offers it, else the socket itself.
func Segmenting(socket net.PacketConn) net.PacketConn {
	if udp, ok := socket.(*net.UDPConn); ok {
		if c := segmenting(udp); c != nil {
			return c
		}
	}
	return socket
}
