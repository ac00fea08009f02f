// SOCKS5 on the mixed port (no authentication): CONNECT, and UDP ASSOCIATE relayed through the
// core's routing like any other flow. An association gets a UDP socket of its own on the address
// the client reached the mixed port at, takes datagrams only from the client's address, and ends
// with the TCP connection that asked for it. A destination that leaves its datagrams unanswered for
// the UDP time-out ends its flow with the reason in the log (udpanswer.go).
package main

import (
	"bufio"
	"context"
	"errors"
	"fmt"
	"io"
	gonet "net"
	"sync"
	"time"

	"v2ray.com/core/common/buf"
	vnet "v2ray.com/core/common/net"
	"v2ray.com/core/common/protocol"
	udpproto "v2ray.com/core/common/protocol/udp"
	"v2ray.com/core/proxy/socks"
	"v2ray.com/core/transport/internet/udp"
)

const (
	socksVersion        = 5
	socksNoAuth         = 0
	socksNoMethod       = 0xff
	socksConnect        = 1
	socksUDPAssociate   = 3
	socksSucceeded      = 0
	socksGeneralFailure = 1
	socksNotSupported   = 7
	socksBadAddress     = 8
)

var socksAddresses = protocol.NewAddressParser(
	protocol.AddressFamilyByte(0x01, vnet.AddressFamilyIPv4),
	protocol.AddressFamilyByte(0x04, vnet.AddressFamilyIPv6),
	protocol.AddressFamilyByte(0x03, vnet.AddressFamilyDomain),
)

func writeSocksReply(conn gonet.Conn, code byte, address vnet.Address, port vnet.Port) error {
	reply := buf.New()
	defer reply.Release()
	reply.Write([]byte{socksVersion, code, 0})
	if err := socksAddresses.WriteAddressPort(reply, address, port); err != nil {
		return err
	}
	_, err := conn.Write(reply.Bytes())
	return err
}

// readSocksRequest reads the greeting and the request; answers the command and its destination.
func readSocksRequest(conn gonet.Conn, reader *bufio.Reader) (byte, vnet.Destination, error) {
	head := make([]byte, 2)
	if _, err := io.ReadFull(reader, head); err != nil {
		return 0, vnet.Destination{}, err
	}
	methods := make([]byte, head[1])
	if _, err := io.ReadFull(reader, methods); err != nil {
		return 0, vnet.Destination{}, err
	}
	noAuth := false
	for _, m := range methods {
		noAuth = noAuth || m == socksNoAuth
	}
	if !noAuth {
		conn.Write([]byte{socksVersion, socksNoMethod})
		return 0, vnet.Destination{}, errors.New("no acceptable authentication method")
	}
	if _, err := conn.Write([]byte{socksVersion, socksNoAuth}); err != nil {
		return 0, vnet.Destination{}, err
	}
	request := make([]byte, 3)
	if _, err := io.ReadFull(reader, request); err != nil {
		return 0, vnet.Destination{}, err
	}
	if request[0] != socksVersion {
		return 0, vnet.Destination{}, fmt.Errorf("socks version %d", request[0])
	}
	address, port, err := socksAddresses.ReadAddressPort(nil, reader)
	if err != nil {
		writeSocksReply(conn, socksBadAddress, vnet.AnyIP, 0)
		return 0, vnet.Destination{}, err
	}
	return request[1], vnet.TCPDestination(address, port), nil
}

// serveSocks5 serves one SOCKS5 client of the mixed port; ctx carries the inbound. headRead is
// called once the request is read.
func (r *running) serveSocks5(ctx context.Context, conn gonet.Conn, reader *bufio.Reader, headRead func()) error {
	// The head's deadline was set when the connection came (serve).
	command, destination, err := readSocksRequest(conn, reader)
	if err != nil {
		return err
	}
	conn.SetReadDeadline(time.Time{})
	headRead()
	local := vnet.DestinationFromAddr(conn.LocalAddr())
	switch command {
	case socksConnect:
		link, err := r.dispatcher.Dispatch(ctx, destination)
		if err != nil {
			writeSocksReply(conn, socksGeneralFailure, vnet.AnyIP, 0)
			return err
		}
		if err := writeSocksReply(conn, socksSucceeded, local.Address, local.Port); err != nil {
			interrupt(link)
			return err
		}
		relay(ctx, newPeekedConn(conn, reader), link, false)
		return nil
	case socksUDPAssociate:
		return r.associate(ctx, conn, reader)
	default:
		writeSocksReply(conn, socksNotSupported, vnet.AnyIP, 0)
		return fmt.Errorf("socks command %d not supported", command)
	}
}

// associate relays the client's datagrams until its TCP connection ends.
func (r *running) associate(ctx context.Context, conn gonet.Conn, reader *bufio.Reader) error {
	localIP := conn.LocalAddr().(*gonet.TCPAddr).IP
	clientIP := conn.RemoteAddr().(*gonet.TCPAddr).IP
	packets, err := gonet.ListenUDP("udp", &gonet.UDPAddr{IP: localIP})
	if err != nil {
		writeSocksReply(conn, socksGeneralFailure, vnet.AnyIP, 0)
		return err
	}
	bound := vnet.DestinationFromAddr(packets.LocalAddr())
	if err := writeSocksReply(conn, socksSucceeded, bound.Address, bound.Port); err != nil {
		packets.Close()
		return err
	}
	// The association lives as long as its TCP connection.
	ended := make(chan struct{})
	go func() {
		io.Copy(io.Discard, reader)
		packets.Close()
		close(ended)
	}()

	var mutex sync.Mutex
	var peer *gonet.UDPAddr // where answers go: the client's latest sending socket
	destinations := map[vnet.Destination]struct{}{}
	var flows *udp.Dispatcher
	timeout := currentUDPTimeout()
	watch := newAnswerWatch(timeout, func(to vnet.Destination) {
		noUDPAnswer("inbound/mixed[mixed-in]", to, timeout)
		flows.RemoveRay(to)
	})
	defer watch.stop()
	flows = udp.NewDispatcher(r.dispatcher, func(_ context.Context, packet *udpproto.Packet) {
		defer packet.Payload.Release()
		watch.answered(packet.Source)
		mutex.Lock()
		to := peer
		mutex.Unlock()
		header := &protocol.RequestHeader{Address: packet.Source.Address, Port: packet.Source.Port}
		message, err := socks.EncodeUDPPacket(header, packet.Payload.Bytes())
		if err != nil {
			return
		}
		packets.WriteToUDP(message.Bytes(), to)
		message.Release()
	})
	datagram := make([]byte, 64*1024)
	for {
		n, from, err := packets.ReadFromUDP(datagram)
		if err != nil {
			break
		}
		// The core's buffers hold 2048 bytes: a larger datagram is dropped, never cut short.
		if !from.IP.Equal(clientIP) || n > buf.Size {
			continue
		}
		payload := buf.New()
		payload.Write(datagram[:n])
		request, err := socks.DecodeUDPPacket(payload)
		if err != nil || payload.IsEmpty() {
			payload.Release()
			continue
		}
		mutex.Lock()
		peer = from
		mutex.Unlock()
		destination := request.Destination()
		destinations[destination] = struct{}{}
		watch.sent(destination)
		flows.Dispatch(ctx, destination, payload)
	}
	conn.Close() // ends the copy above when the socket failed first
	<-ended
	for destination := range destinations {
		flows.RemoveRay(destination)
	}
	return nil
}
