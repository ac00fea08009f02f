// A QUIC proxy server for the engine's tests, on loopback, in either protocol generation:
//
//   - 2: an HTTP/3 server; POST /auth with host "hysteria" and the right Hysteria-Auth header
//     is answered 233 and turns the connection into a proxy connection; TCP requests arrive on
//     bidirectional streams (frame type 0x401), UDP in QUIC datagrams; "salamander"
//     obfuscation with -obfs.
//   - 1: a control stream with the client's hello and the server's verdict, one stream per TCP
//     connection or UDP session, UDP in datagrams under the session ID the server gives; "xplus"
//     obfuscation with -obfs.
//
// Its certificate is made at the start (self-signed, for 127.0.0.1). It prints "listening <addr>"
// once it listens, then one line per event: "auth ok", "tcp <target>", "udp <target>" or
// "refused <why>".
//
//	hysteria-server -listen 127.0.0.1:PORT -version 2 -password P [-obfs KEY]
package main

import (
	"context"
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/sha256"
	"crypto/tls"
	"crypto/x509"
	"encoding/binary"
	"errors"
	"flag"
	"fmt"
	"io"
	"math/big"
	"net"
	"net/http"
	"os"
	"sync"
	"time"

	"github.com/lucas-clemente/quic-go"
	"github.com/lucas-clemente/quic-go/http3"
	"golang.org/x/crypto/blake2b"

	"velmorin/udpoffload"
)

var (
	printMutex sync.Mutex
	password   string
)

func say(format string, args ...any) {
	printMutex.Lock()
	defer printMutex.Unlock()
	fmt.Printf(format+"\n", args...)
}

func main() {
	listen := flag.String("listen", "127.0.0.1:0", "UDP address to serve")
	version := flag.Int("version", 2, "protocol generation: 1 or 2")
	flag.StringVar(&password, "password", "", "the clients' password (authentication string in 1)")
	obfs := flag.String("obfs", "", "obfuscation key (salamander in 2, xplus in 1)")
	flag.Parse()
	socket, err := net.ListenPacket("udp", *listen)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	// Runs of full packets leave in one segmented write, as servers on current QUIC stacks send
	// (the obfuscation passes packets one by one).
	var packets net.PacketConn
	if *obfs == "" {
		packets = udpoffload.Segmenting(socket)
	} else if *version == 2 {
		packets = &obfuscated{PacketConn: socket, salt: 8, key: []byte(*obfs), hash: func(b []byte) []byte { s := blake2b.Sum256(b); return s[:] }}
	} else {
		packets = &obfuscated{PacketConn: socket, salt: 16, key: []byte(*obfs), hash: func(b []byte) []byte { s := sha256.Sum256(b); return s[:] }}
	}
	certificate, err := selfSigned()
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	config := &quic.Config{EnableDatagrams: true, MaxIdleTimeout: 30 * time.Second}
	if *obfs != "" {
		config.DisablePathMTUDiscovery = true
	}
	if *version == 2 {
		err = serveVersion2(packets, certificate, config)
	} else {
		err = serveVersion1(packets, certificate, config)
	}
	fmt.Fprintln(os.Stderr, err)
	os.Exit(1)
}

// selfSigned makes a certificate for 127.0.0.1.
func selfSigned() (tls.Certificate, error) {
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		return tls.Certificate{}, err
	}
	template := &x509.Certificate{
		SerialNumber: big.NewInt(1), NotBefore: time.Now().Add(-time.Hour), NotAfter: time.Now().Add(24 * time.Hour),
		IPAddresses: []net.IP{net.IPv4(127, 0, 0, 1)}, DNSNames: []string{"localhost"},
	}
	der, err := x509.CreateCertificate(rand.Reader, template, template, &key.PublicKey, key)
	if err != nil {
		return tls.Certificate{}, err
	}
	return tls.Certificate{Certificate: [][]byte{der}, PrivateKey: key}, nil
}

// obfuscated reads and writes packets as [salt][payload XOR hash(key+salt) repeated].
type obfuscated struct {
	net.PacketConn
	salt int
	key  []byte
	hash func([]byte) []byte
}

func (o *obfuscated) keyStream(salt []byte) []byte {
	return o.hash(append(append([]byte(nil), o.key...), salt...))
}

func (o *obfuscated) ReadFrom(p []byte) (int, net.Addr, error) {
	buffer := make([]byte, 65536)
	for {
		n, addr, err := o.PacketConn.ReadFrom(buffer)
		if err != nil {
			return 0, addr, err
		}
		if n <= o.salt {
			continue
		}
		stream := o.keyStream(buffer[:o.salt])
		payload := buffer[o.salt:n]
		for i := range payload {
			payload[i] ^= stream[i%len(stream)]
		}
		return copy(p, payload), addr, nil
	}
}

func (o *obfuscated) WriteTo(p []byte, addr net.Addr) (int, error) {
	packet := make([]byte, o.salt+len(p))
	rand.Read(packet[:o.salt])
	stream := o.keyStream(packet[:o.salt])
	for i, b := range p {
		packet[o.salt+i] = b ^ stream[i%len(stream)]
	}
	_, err := o.PacketConn.WriteTo(packet, addr)
	return len(p), err
}

// relay copies both ways between a stream and a TCP connection until both ends are done.
func relay(stream quic.Stream, target net.Conn) {
	done := make(chan struct{})
	go func() {
		io.Copy(target, stream)
		if tcp, ok := target.(*net.TCPConn); ok {
			tcp.CloseWrite()
		}
		close(done)
	}()
	io.Copy(stream, target)
	stream.Close()
	<-done
	target.Close()
	stream.CancelRead(0)
}

// udpSession is one client UDP session: its own socket on the server.
type udpSession struct {
	socket net.PacketConn
	seen   map[string]bool
}

// fragmentsOf joins fragmented packets of one connection.
type joiner struct {
	mutex   sync.Mutex
	pending map[uint64][][]byte
}

func (j *joiner) add(key uint64, index, count int, data []byte) []byte {
	if count <= 1 {
		return data
	}
	if index >= count {
		return nil
	}
	j.mutex.Lock()
	defer j.mutex.Unlock()
	if j.pending == nil {
		j.pending = map[uint64][][]byte{}
	}
	parts := j.pending[key]
	if len(parts) != count {
		parts = make([][]byte, count)
		j.pending[key] = parts
	}
	parts[index] = append([]byte(nil), data...)
	var whole []byte
	for _, part := range parts {
		if part == nil {
			return nil
		}
		whole = append(whole, part...)
	}
	delete(j.pending, key)
	return whole
}

// --- Second generation -----------------------------------------------------------------------

type connection2 struct {
	conn     quic.Connection
	mutex    sync.Mutex
	sessions map[uint32]*udpSession
	joined   joiner
}

var (
	authMutex     sync.Mutex
	authenticated = map[quic.Connection]*connection2{}
)

func serveVersion2(packets net.PacketConn, certificate tls.Certificate, config *quic.Config) error {
	listener, err := quic.ListenEarly(packets, &tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{"h3"}}, config)
	if err != nil {
		return err
	}
	server := &http3.Server{
		Handler: http.HandlerFunc(handleHTTP),
		StreamHijacker: func(frame http3.FrameType, conn quic.Connection, stream quic.Stream, err error) (bool, error) {
			if err != nil || frame != 0x401 {
				return false, nil
			}
			authMutex.Lock()
			c := authenticated[conn]
			authMutex.Unlock()
			if c == nil {
				say("refused a TCP request before authentication")
				stream.CancelRead(0)
				stream.CancelWrite(0)
				return true, nil
			}
			go handleTCP2(stream)
			return true, nil
		},
	}
	say("listening %s", packets.LocalAddr())
	return server.ServeListener(listener)
}

// handleHTTP authenticates proxy clients and answers every other request as a plain web server.
func handleHTTP(w http.ResponseWriter, r *http.Request) {
	if r.Method != http.MethodPost || r.URL.Path != "/auth" || r.Host != "hysteria" {
		http.NotFound(w, r)
		return
	}
	if r.Header.Get("Hysteria-Auth") != password {
		say("refused the wrong password")
		http.NotFound(w, r)
		return
	}
	conn, ok := w.(http3.Hijacker).StreamCreator().(quic.Connection)
	if !ok {
		http.Error(w, "no connection", http.StatusInternalServerError)
		return
	}
	c := &connection2{conn: conn, sessions: map[uint32]*udpSession{}}
	authMutex.Lock()
	fresh := authenticated[conn] == nil
	if fresh {
		authenticated[conn] = c
	}
	authMutex.Unlock()
	if fresh {
		go c.serveDatagrams()
		go func() {
			<-conn.Context().Done()
			authMutex.Lock()
			delete(authenticated, conn)
			authMutex.Unlock()
		}()
	}
	say("auth ok (the client receives at up to %s bytes/s)", r.Header.Get("Hysteria-CC-RX"))
	w.Header().Set("Hysteria-UDP", "true")
	w.Header().Set("Hysteria-CC-RX", "0")
	w.Header().Set("Hysteria-Padding", "server-padding")
	w.WriteHeader(233)
}

// readVarint reads a QUIC variable-length integer.
func readVarint(r io.Reader) (uint64, error) {
	var first [1]byte
	if _, err := io.ReadFull(r, first[:]); err != nil {
		return 0, err
	}
	rest := make([]byte, (1<<(first[0]>>6))-1)
	if _, err := io.ReadFull(r, rest); err != nil {
		return 0, err
	}
	v := uint64(first[0] & 0x3f)
	for _, b := range rest {
		v = v<<8 | uint64(b)
	}
	return v, nil
}

func putVarint(b []byte, v uint64) []byte {
	switch {
	case v < 1<<6:
		return append(b, byte(v))
	case v < 1<<14:
		return binary.BigEndian.AppendUint16(b, uint16(v)|0x4000)
	case v < 1<<30:
		return binary.BigEndian.AppendUint32(b, uint32(v)|0x80000000)
	}
	return binary.BigEndian.AppendUint64(b, v|0xc000000000000000)
}

func readField(r io.Reader) ([]byte, error) {
	n, err := readVarint(r)
	if err != nil {
		return nil, err
	}
	if n > 65535 {
		return nil, errors.New("field too long")
	}
	field := make([]byte, n)
	_, err = io.ReadFull(r, field)
	return field, err
}

// handleTCP2 serves a TCP request whose frame type was read.
func handleTCP2(stream quic.Stream) {
	address, err := readField(stream)
	if err == nil {
		_, err = readField(stream) // padding
	}
	if err != nil {
		say("refused a malformed TCP request: %v", err)
		stream.CancelRead(0)
		stream.Close()
		return
	}
	say("tcp %s", address)
	target, err := net.DialTimeout("tcp", string(address), 10*time.Second)
	answer := []byte{0}
	message := ""
	if err != nil {
		answer[0], message = 1, err.Error()
	}
	answer = putVarint(answer, uint64(len(message)))
	answer = append(answer, message...)
	answer = putVarint(answer, 4)
	answer = append(answer, "pad!"...)
	stream.Write(answer)
	if err != nil {
		stream.Close()
		return
	}
	relay(stream, target)
}

// serveDatagrams relays the UDP messages of an authenticated connection.
func (c *connection2) serveDatagrams() {
	for {
		message, err := c.conn.ReceiveMessage()
		if err != nil {
			return
		}
		if len(message) < 9 {
			continue
		}
		id := binary.BigEndian.Uint32(message)
		packet := binary.BigEndian.Uint16(message[4:])
		index, count := int(message[6]), int(message[7])
		reader := &sliceReader{message[8:]}
		address, err := readField(reader)
		if err != nil {
			continue
		}
		payload := c.joined.add(uint64(id)<<16|uint64(packet), index, count, reader.rest)
		if payload == nil {
			continue
		}
		c.send(id, string(address), payload)
	}
}

type sliceReader struct{ rest []byte }

func (s *sliceReader) Read(p []byte) (int, error) {
	if len(s.rest) == 0 {
		return 0, io.EOF
	}
	n := copy(p, s.rest)
	s.rest = s.rest[n:]
	return n, nil
}

// send forwards a client's packet from the session's socket, opening it on first use.
func (c *connection2) send(id uint32, address string, payload []byte) {
	c.mutex.Lock()
	session := c.sessions[id]
	if session == nil {
		socket, err := net.ListenPacket("udp", "127.0.0.1:0")
		if err != nil {
			c.mutex.Unlock()
			return
		}
		session = &udpSession{socket: socket, seen: map[string]bool{}}
		c.sessions[id] = session
		go c.answer(id, session)
	}
	first := !session.seen[address]
	session.seen[address] = true
	c.mutex.Unlock()
	if first {
		say("udp %s", address)
	}
	target, err := net.ResolveUDPAddr("udp", address)
	if err != nil {
		return
	}
	session.socket.WriteTo(payload, target)
}

// answer sends what comes back to a session's socket to the client, in fragments when large.
func (c *connection2) answer(id uint32, session *udpSession) {
	defer session.socket.Close()
	go func() {
		<-c.conn.Context().Done()
		session.socket.Close()
	}()
	buffer := make([]byte, 65536)
	var packet uint16
	for {
		n, from, err := session.socket.ReadFrom(buffer)
		if err != nil {
			return
		}
		packet++
		header := binary.BigEndian.AppendUint32(nil, id)
		header = binary.BigEndian.AppendUint16(header, packet)
		header = append(header, 0, 1)
		header = putVarint(header, uint64(len(from.String())))
		header = append(header, from.String()...)
		room := 1100 - len(header)
		count := (n + room - 1) / room
		if count == 0 {
			count = 1
		}
		for i := 0; i < count; i++ {
			end := (i + 1) * room
			if end > n {
				end = n
			}
			message := append(append([]byte(nil), header...), buffer[i*room:end]...)
			message[6], message[7] = byte(i), byte(count)
			c.conn.SendMessage(message)
		}
	}
}

// --- First generation ------------------------------------------------------------------------

type connection1 struct {
	conn     quic.Connection
	mutex    sync.Mutex
	sessions map[uint32]*udpSession
	nextID   uint32
	joined   joiner
}

func serveVersion1(packets net.PacketConn, certificate tls.Certificate, config *quic.Config) error {
	listener, err := quic.Listen(packets, &tls.Config{Certificates: []tls.Certificate{certificate}, NextProtos: []string{"hysteria"}}, config)
	if err != nil {
		return err
	}
	say("listening %s", packets.LocalAddr())
	for {
		conn, err := listener.Accept(context.Background())
		if err != nil {
			return err
		}
		go serveConnection1(&connection1{conn: conn, sessions: map[uint32]*udpSession{}})
	}
}

func serveConnection1(c *connection1) {
	control, err := c.conn.AcceptStream(context.Background())
	if err != nil {
		return
	}
	var hello [19]byte
	if _, err := io.ReadFull(control, hello[:]); err != nil {
		return
	}
	auth := make([]byte, binary.BigEndian.Uint16(hello[17:]))
	if _, err := io.ReadFull(control, auth); err != nil {
		return
	}
	clientSend, clientReceive := binary.BigEndian.Uint64(hello[1:]), binary.BigEndian.Uint64(hello[9:])
	ok, message := byte(1), "welcome"
	switch {
	case hello[0] != 3:
		ok, message = 0, fmt.Sprintf("protocol version %d is not spoken here", hello[0])
	case string(auth) != password:
		ok, message = 0, "wrong authentication string"
	case clientSend == 0 || clientReceive == 0:
		// As the protocol's servers do: a client must state both of its rates.
		ok, message = 0, "invalid rate from client"
	}
	// The server sends no faster than the client receives, and expects no more than it sends.
	answer := []byte{ok}
	answer = binary.BigEndian.AppendUint64(answer, clientReceive)
	answer = binary.BigEndian.AppendUint64(answer, clientSend)
	answer = binary.BigEndian.AppendUint16(answer, uint16(len(message)))
	answer = append(answer, message...)
	control.Write(answer)
	if ok == 0 {
		say("refused %s", message)
		// The client closes the connection; a client that does not is closed after a while.
		select {
		case <-c.conn.Context().Done():
		case <-time.After(10 * time.Second):
			c.conn.CloseWithError(0, "")
		}
		return
	}
	say("auth ok (the client sends at up to %d bytes/s, receives at up to %d)", clientSend, clientReceive)
	go c.serveDatagrams()
	for {
		stream, err := c.conn.AcceptStream(context.Background())
		if err != nil {
			return
		}
		go c.serveStream(stream)
	}
}

func readHostPort(r io.Reader) (string, error) {
	var length [2]byte
	if _, err := io.ReadFull(r, length[:]); err != nil {
		return "", err
	}
	host := make([]byte, binary.BigEndian.Uint16(length[:])+2)
	if _, err := io.ReadFull(r, host); err != nil {
		return "", err
	}
	port := binary.BigEndian.Uint16(host[len(host)-2:])
	return net.JoinHostPort(string(host[:len(host)-2]), fmt.Sprint(port)), nil
}

func (c *connection1) serveStream(stream quic.Stream) {
	var kind [1]byte
	if _, err := io.ReadFull(stream, kind[:]); err != nil {
		return
	}
	address, err := readHostPort(stream)
	if err != nil || kind[0] > 1 {
		say("refused a malformed request")
		stream.CancelRead(0)
		stream.Close()
		return
	}
	respond := func(ok byte, id uint32, message string) {
		answer := binary.BigEndian.AppendUint32([]byte{ok}, id)
		answer = binary.BigEndian.AppendUint16(answer, uint16(len(message)))
		stream.Write(append(answer, message...))
	}
	if kind[0] == 0 {
		say("tcp %s", address)
		target, err := net.DialTimeout("tcp", address, 10*time.Second)
		if err != nil {
			respond(0, 0, err.Error())
			stream.Close()
			return
		}
		respond(1, 0, "connected")
		relay(stream, target)
		return
	}
	socket, err := net.ListenPacket("udp", "127.0.0.1:0")
	if err != nil {
		respond(0, 0, err.Error())
		stream.Close()
		return
	}
	session := &udpSession{socket: socket, seen: map[string]bool{}}
	c.mutex.Lock()
	c.nextID++
	id := c.nextID
	c.sessions[id] = session
	c.mutex.Unlock()
	respond(1, id, "session opened")
	go c.answer(id, session)
	// The session lasts while its stream is open.
	io.Copy(io.Discard, stream)
	c.mutex.Lock()
	delete(c.sessions, id)
	c.mutex.Unlock()
	socket.Close()
	stream.Close()
}

// serveDatagrams forwards the clients' UDP messages from their sessions' sockets.
func (c *connection1) serveDatagrams() {
	for {
		message, err := c.conn.ReceiveMessage()
		if err != nil {
			return
		}
		reader := &sliceReader{message}
		var id [4]byte
		if _, err := io.ReadFull(reader, id[:]); err != nil {
			continue
		}
		address, err := readHostPort(reader)
		if err != nil {
			continue
		}
		var fragment [6]byte
		if _, err := io.ReadFull(reader, fragment[:]); err != nil {
			continue
		}
		length := int(binary.BigEndian.Uint16(fragment[4:]))
		if len(reader.rest) < length {
			continue
		}
		key := uint64(binary.BigEndian.Uint32(id[:]))<<16 | uint64(binary.BigEndian.Uint16(fragment[:]))
		payload := c.joined.add(key, int(fragment[2]), int(fragment[3]), reader.rest[:length])
		if payload == nil {
			continue
		}
		c.mutex.Lock()
		session := c.sessions[binary.BigEndian.Uint32(id[:])]
		first := session != nil && !session.seen[address]
		if first {
			session.seen[address] = true
		}
		c.mutex.Unlock()
		if session == nil {
			say("refused a datagram of an unknown session")
			continue
		}
		if first {
			say("udp %s", address)
		}
		if target, err := net.ResolveUDPAddr("udp", address); err == nil {
			session.socket.WriteTo(payload, target)
		}
	}
}

func (c *connection1) answer(id uint32, session *udpSession) {
	buffer := make([]byte, 65536)
	var packet uint16
	for {
		n, from, err := session.socket.ReadFrom(buffer)
		if err != nil {
			return
		}
		packet++
		host, port, _ := net.SplitHostPort(from.String())
		var portNumber uint16
		fmt.Sscan(port, &portNumber)
		header := binary.BigEndian.AppendUint32(nil, id)
		header = binary.BigEndian.AppendUint16(header, uint16(len(host)))
		header = append(header, host...)
		header = binary.BigEndian.AppendUint16(header, portNumber)
		header = binary.BigEndian.AppendUint16(header, packet)
		room := 1100 - len(header) - 4
		count := (n + room - 1) / room
		if count == 0 {
			count = 1
		}
		for i := 0; i < count; i++ {
			end := (i + 1) * room
			if end > n {
				end = n
			}
			message := append(append([]byte(nil), header...), byte(i), byte(count))
			message = binary.BigEndian.AppendUint16(message, uint16(end-i*room))
			c.conn.SendMessage(append(message, buffer[i*room:end]...))
		}
	}
}
