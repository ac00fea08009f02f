// A shadowsocks 2022 server for the engine's tests, on loopback: the three "2022-blake3-…"
// methods over TCP and UDP, with one optional identity key before the user's key. It checks what
// a server must (the headers' types, the clock, the identity header) and prints one line per
// request: "tcp <target>", "udp <target>" or "refused <why>".
//
//	ss2022-server -listen 127.0.0.1:PORT -method M -key BASE64 [-identity BASE64]
package main

import (
	"crypto/aes"
	"crypto/cipher"
	"crypto/rand"
	"encoding/base64"
	"encoding/binary"
	"errors"
	"flag"
	"fmt"
	"io"
	"net"
	"os"
	"strconv"
	"sync"
	"time"

	"golang.org/x/crypto/chacha20poly1305"
	"lukechampine.com/blake3"
)

const (
	sessionContext  = "shadowsocks 2022 session subkey"
	identityContext = "shadowsocks 2022 identity subkey"
	tagSize         = 16
	maxSkew         = 30 * time.Second
)

var (
	keyLength int
	chacha    bool
	userKey   []byte
	identity  []byte // nil without an identity layer
	output    sync.Mutex
)

func say(format string, args ...interface{}) {
	output.Lock()
	defer output.Unlock()
	fmt.Printf(format+"\n", args...)
}

func deriveKey(context string, key, salt []byte) []byte {
	out := make([]byte, len(key))
	blake3.DeriveKey(out, context, append(append([]byte{}, key...), salt...))
	return out
}

func newAEAD(key []byte) cipher.AEAD {
	if chacha {
		aead, _ := chacha20poly1305.New(key)
		return aead
	}
	block, _ := aes.NewCipher(key)
	aead, _ := cipher.NewGCM(block)
	return aead
}

func timeValid(stamp uint64) bool {
	skew := time.Since(time.Unix(int64(stamp), 0))
	return skew <= maxSkew && skew >= -maxSkew
}

// userHash is the first half of the user key's hash, which an identity header carries.
func userHash() []byte {
	sum := blake3.Sum256(userKey)
	return sum[:16]
}

// readAddress reads a SOCKS5 address and port at the start of b: host:port and the rest.
func readAddress(b []byte) (string, []byte, error) {
	if len(b) < 1 {
		return "", nil, errors.New("short address")
	}
	var host string
	switch b[0] {
	case 1:
		if len(b) < 7 {
			return "", nil, errors.New("short address")
		}
		host, b = net.IP(b[1:5]).String(), b[5:]
	case 4:
		if len(b) < 19 {
			return "", nil, errors.New("short address")
		}
		host, b = net.IP(b[1:17]).String(), b[17:]
	case 3:
		if len(b) < 2 || len(b) < 2+int(b[1])+2 {
			return "", nil, errors.New("short address")
		}
		host, b = string(b[2:2+int(b[1])]), b[2+int(b[1]):]
	default:
		return "", nil, errors.New("unknown address type")
	}
	port := binary.BigEndian.Uint16(b)
	return net.JoinHostPort(host, strconv.Itoa(int(port))), b[2:], nil
}

func writeAddress(dst []byte, address *net.UDPAddr) []byte {
	if ip4 := address.IP.To4(); ip4 != nil {
		dst = append(append(dst, 1), ip4...)
	} else {
		dst = append(append(dst, 4), address.IP.To16()...)
	}
	return binary.BigEndian.AppendUint16(dst, uint16(address.Port))
}

// A stream direction: AEAD with a little-endian counter nonce.
type chunks struct {
	aead  cipher.AEAD
	nonce []byte
}

func newChunks(key []byte) *chunks {
	aead := newAEAD(key)
	return &chunks{aead: aead, nonce: make([]byte, aead.NonceSize())}
}

func (c *chunks) step() {
	for i := range c.nonce {
		c.nonce[i]++
		if c.nonce[i] != 0 {
			return
		}
	}
}

func (c *chunks) seal(dst, plain []byte) []byte {
	out := c.aead.Seal(dst, c.nonce, plain, nil)
	c.step()
	return out
}

func (c *chunks) read(r io.Reader, size int) ([]byte, error) {
	sealed := make([]byte, size+tagSize)
	if _, err := io.ReadFull(r, sealed); err != nil {
		return nil, err
	}
	plain, err := c.aead.Open(sealed[:0], c.nonce, sealed, nil)
	c.step()
	return plain, err
}

func serveStream(conn net.Conn) {
	defer conn.Close()
	conn.SetReadDeadline(time.Now().Add(10 * time.Second))
	salt := make([]byte, keyLength)
	if _, err := io.ReadFull(conn, salt); err != nil {
		return
	}
	if identity != nil {
		header := make([]byte, aes.BlockSize)
		if _, err := io.ReadFull(conn, header); err != nil {
			return
		}
		block, _ := aes.NewCipher(deriveKey(identityContext, identity, salt))
		block.Decrypt(header, header)
		if string(header) != string(userHash()) {
			say("refused unknown user")
			io.Copy(io.Discard, conn)
			return
		}
	}
	reader := newChunks(deriveKey(sessionContext, userKey, salt))
	fixed, err := reader.read(conn, 1+8+2)
	if err != nil {
		say("refused the header does not decrypt")
		io.Copy(io.Discard, conn) // as a server must: no answer that tells a probe apart
		return
	}
	if fixed[0] != 0 || !timeValid(binary.BigEndian.Uint64(fixed[1:9])) {
		say("refused bad header type or time")
		return
	}
	variable, err := reader.read(conn, int(binary.BigEndian.Uint16(fixed[9:])))
	if err != nil {
		return
	}
	target, rest, err := readAddress(variable)
	if err != nil || len(rest) < 2 || len(rest) < 2+int(binary.BigEndian.Uint16(rest)) {
		say("refused bad address")
		return
	}
	padding := int(binary.BigEndian.Uint16(rest))
	initial := rest[2+padding:]
	if padding == 0 && len(initial) == 0 {
		say("refused neither padding nor payload")
		return
	}
	conn.SetReadDeadline(time.Time{})
	say("tcp %s", target)
	upstream, err := net.Dial("tcp", target)
	if err != nil {
		return
	}
	defer upstream.Close()
	if _, err := upstream.Write(initial); err != nil {
		return
	}
	go func() {
		defer upstream.(*net.TCPConn).CloseWrite()
		for {
			length, err := reader.read(conn, 2)
			if err != nil {
				return
			}
			payload, err := reader.read(conn, int(binary.BigEndian.Uint16(length)))
			if err != nil {
				return
			}
			if _, err := upstream.Write(payload); err != nil {
				return
			}
		}
	}()
	responseSalt := make([]byte, keyLength)
	rand.Read(responseSalt)
	writer := newChunks(deriveKey(sessionContext, userKey, responseSalt))
	buffer := make([]byte, 0xFFFF)
	first := true
	for {
		n, err := upstream.Read(buffer)
		if n > 0 {
			var out []byte
			if first {
				first = false
				header := []byte{1}
				header = binary.BigEndian.AppendUint64(header, uint64(time.Now().Unix()))
				header = append(header, salt...)
				header = binary.BigEndian.AppendUint16(header, uint16(n))
				out = writer.seal(append(out, responseSalt...), header)
			} else {
				out = writer.seal(out, binary.BigEndian.AppendUint16(nil, uint16(n)))
			}
			out = writer.seal(out, buffer[:n])
			if _, err := conn.Write(out); err != nil {
				return
			}
		}
		if err != nil {
			return
		}
	}
}

// One client session over UDP: its socket towards the targets and our own session's numbers.
type udpSession struct {
	clientID []byte
	client   *net.UDPAddr
	socket   *net.UDPConn
	serverID []byte
	packetID uint64
	sealer   cipher.AEAD
}

func serveDatagrams(listener *net.UDPConn) {
	sessions := map[string]*udpSession{}
	packet := make([]byte, 65536)
	for {
		n, from, err := listener.ReadFromUDP(packet)
		if err != nil {
			return
		}
		separate, body, ok := openRequest(packet[:n])
		if !ok {
			say("refused a packet that does not decrypt")
			continue
		}
		if len(body) < 11 || body[0] != 0 || !timeValid(binary.BigEndian.Uint64(body[1:9])) {
			say("refused bad packet type or time")
			continue
		}
		padding := int(binary.BigEndian.Uint16(body[9:11]))
		if len(body) < 11+padding {
			continue
		}
		target, payload, err := readAddress(body[11+padding:])
		if err != nil {
			continue
		}
		say("udp %s", target)
		s := sessions[string(separate[:8])]
		if s == nil {
			s = &udpSession{clientID: append([]byte{}, separate[:8]...), serverID: make([]byte, 8)}
			rand.Read(s.serverID)
			if s.socket, err = net.ListenUDP("udp", &net.UDPAddr{IP: net.IPv4(127, 0, 0, 1)}); err != nil {
				continue
			}
			if !chacha {
				s.sealer = newAEAD(deriveKey(sessionContext, userKey, s.serverID))
			}
			sessions[string(separate[:8])] = s
			go s.answer(listener)
		}
		s.client = from
		address, err := net.ResolveUDPAddr("udp", target)
		if err == nil {
			s.socket.WriteToUDP(payload, address)
		}
	}
}

// openRequest answers a client packet's separate header and body.
func openRequest(packet []byte) ([]byte, []byte, bool) {
	if chacha {
		if len(packet) < chacha20poly1305.NonceSizeX+16+tagSize {
			return nil, nil, false
		}
		aead, _ := chacha20poly1305.NewX(userKey)
		plain, err := aead.Open(nil, packet[:chacha20poly1305.NonceSizeX], packet[chacha20poly1305.NonceSizeX:], nil)
		if err != nil {
			return nil, nil, false
		}
		return plain[:16], plain[16:], true
	}
	if len(packet) < aes.BlockSize+tagSize {
		return nil, nil, false
	}
	first := userKey
	if identity != nil {
		first = identity
	}
	block, _ := aes.NewCipher(first)
	separate := make([]byte, aes.BlockSize)
	block.Decrypt(separate, packet[:aes.BlockSize])
	rest := packet[aes.BlockSize:]
	if identity != nil {
		if len(rest) < aes.BlockSize+tagSize {
			return nil, nil, false
		}
		header := make([]byte, aes.BlockSize)
		block.Decrypt(header, rest[:aes.BlockSize])
		for i := range header {
			header[i] ^= separate[i]
		}
		if string(header) != string(userHash()) {
			return nil, nil, false
		}
		rest = rest[aes.BlockSize:]
	}
	body, err := newAEAD(deriveKey(sessionContext, userKey, separate[:8])).Open(nil, separate[4:16], rest, nil)
	return separate, body, err == nil
}

func (s *udpSession) answer(listener *net.UDPConn) {
	buffer := make([]byte, 65536)
	for {
		n, from, err := s.socket.ReadFromUDP(buffer)
		if err != nil {
			return
		}
		separate := binary.BigEndian.AppendUint64(append([]byte{}, s.serverID...), s.packetID)
		s.packetID++
		body := []byte{1}
		body = binary.BigEndian.AppendUint64(body, uint64(time.Now().Unix()))
		body = append(body, s.clientID...)
		body = binary.BigEndian.AppendUint16(body, 0)
		body = writeAddress(body, from)
		body = append(body, buffer[:n]...)
		var packet []byte
		if chacha {
			nonce := make([]byte, chacha20poly1305.NonceSizeX)
			rand.Read(nonce)
			aead, _ := chacha20poly1305.NewX(userKey)
			packet = aead.Seal(nonce, nonce, append(separate, body...), nil)
		} else {
			block, _ := aes.NewCipher(userKey)
			packet = make([]byte, aes.BlockSize)
			block.Encrypt(packet, separate)
			packet = s.sealer.Seal(packet, separate[4:16], body, nil)
		}
		listener.WriteToUDP(packet, s.client)
	}
}

func decodeKey(text string) []byte {
	key, err := base64.StdEncoding.DecodeString(text)
	if err != nil || len(key) != keyLength {
		fmt.Fprintf(os.Stderr, "a key must be %d bytes in Base64\n", keyLength)
		os.Exit(2)
	}
	return key
}

func main() {
	listen := flag.String("listen", "127.0.0.1:0", "address to serve on (TCP and UDP)")
	method := flag.String("method", "2022-blake3-aes-256-gcm", "cipher")
	key := flag.String("key", "", "the user's key (Base64)")
	identityKey := flag.String("identity", "", "the server's identity key (Base64), optional")
	udp := flag.Bool("udp", true, "serve UDP too (false: TCP only, UDP goes unanswered)")
	flag.Parse()
	switch *method {
	case "2022-blake3-aes-128-gcm":
		keyLength = 16
	case "2022-blake3-aes-256-gcm":
		keyLength = 32
	case "2022-blake3-chacha20-poly1305":
		keyLength, chacha = 32, true
	default:
		fmt.Fprintln(os.Stderr, "unknown method")
		os.Exit(2)
	}
	userKey = decodeKey(*key)
	if *identityKey != "" {
		identity = decodeKey(*identityKey)
	}
	listener, err := net.Listen("tcp", *listen)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	address := listener.Addr().(*net.TCPAddr)
	if *udp {
		datagrams, err := net.ListenUDP("udp", &net.UDPAddr{IP: address.IP, Port: address.Port})
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		go serveDatagrams(datagrams)
	}
	say("listening %s", address)
	for {
		conn, err := listener.Accept()
		if err != nil {
			return
		}
		go serveStream(conn)
	}
}
