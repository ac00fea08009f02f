// A small server for the engine's transport tests: it takes gRPC "gun" streams (HTTP/2 with or
// without TLS), HTTP upgrades and REALITY handshakes, and forwards the bytes they carry to one TCP
// address (a proxy server's plain inbound); behind a second REALITY listener it is itself a VLESS
// server with the Vision flow. Each stream it serves is written to the standard output, REALITY's
// public key (made at start) first.
package main

import (
	"bufio"
	"crypto/tls"
	"encoding/binary"
	"errors"
	"flag"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"strings"
	"sync"

	"golang.org/x/net/http2"
	"golang.org/x/net/http2/h2c"
)

var (
	forward     = flag.String("forward", "", "where the carried bytes go (host:port)")
	service     = flag.String("service", "", "the gRPC service name")
	grpcPlain   = flag.String("grpc", "", "gRPC over HTTP/2 without TLS (host:port)")
	grpcTLS     = flag.String("grpc-tls", "", "gRPC over HTTP/2 with TLS (host:port)")
	upgrade     = flag.String("upgrade", "", "HTTP upgrade (host:port)")
	upgradePath = flag.String("upgrade-path", "/", "the path HTTP upgrades must ask for")
	certFile    = flag.String("cert", "", "certificate for -grpc-tls")
	keyFile     = flag.String("key", "", "key for -grpc-tls")
	reality     = flag.String("reality", "", "REALITY, forwarding to -forward (host:port)")
	realityVis  = flag.String("reality-vision", "", "REALITY with a VLESS+Vision server behind (host:port)")
	shortID     = flag.String("short-id", "", "REALITY's short id (hex)")
	site        = flag.String("site", "", "where REALITY hands connections it does not accept (host:port)")
	user        = flag.String("user", "", "the VLESS user id of -reality-vision")
)

var output sync.Mutex

func say(format string, args ...interface{}) {
	output.Lock()
	defer output.Unlock()
	fmt.Printf(format+"\n", args...)
}

// A gRPC message: a flag byte (0: not compressed), four bytes of length, then a protobuf
// message whose field 1 (length-delimited) is the data.
func readMessage(r io.Reader) ([]byte, error) {
	prefix := make([]byte, 5)
	if _, err := io.ReadFull(r, prefix); err != nil {
		return nil, err
	}
	body := make([]byte, binary.BigEndian.Uint32(prefix[1:]))
	if prefix[0] != 0 || len(body) > 1<<22 {
		return nil, errors.New("unexpected message")
	}
	if _, err := io.ReadFull(r, body); err != nil {
		return nil, err
	}
	if len(body) == 0 {
		return nil, nil
	}
	if body[0] != 1<<3|2 {
		return nil, errors.New("field 1 expected")
	}
	size, n := binary.Uvarint(body[1:])
	if n <= 0 || uint64(len(body)-1-n) != size {
		return nil, errors.New("bad field length")
	}
	return body[1+n:], nil
}

func writeMessage(w io.Writer, data []byte) error {
	field := append([]byte{1<<3 | 2}, binary.AppendUvarint(nil, uint64(len(data)))...)
	field = append(field, data...)
	prefix := []byte{0, 0, 0, 0, 0}
	binary.BigEndian.PutUint32(prefix[1:], uint32(len(field)))
	_, err := w.Write(append(prefix, field...))
	return err
}

func serveGun(w http.ResponseWriter, r *http.Request) {
	if r.Method != http.MethodPost || r.URL.Path != "/"+*service+"/Tun" ||
		!strings.HasPrefix(r.Header.Get("Content-Type"), "application/grpc") {
		say("grpc: refused %s %s", r.Method, r.URL.Path)
		http.NotFound(w, r)
		return
	}
	upstream, err := net.Dial("tcp", *forward)
	if err != nil {
		http.Error(w, err.Error(), http.StatusBadGateway)
		return
	}
	defer upstream.Close()
	say("grpc: stream %s (tls %v)", r.URL.Path, r.TLS != nil)
	w.Header().Set("Content-Type", "application/grpc")
	w.Header().Set("Trailer", "Grpc-Status")
	w.WriteHeader(http.StatusOK)
	w.(http.Flusher).Flush()
	go func() {
		for {
			data, err := readMessage(r.Body)
			if err != nil {
				upstream.(*net.TCPConn).CloseWrite()
				return
			}
			if _, err := upstream.Write(data); err != nil {
				return
			}
		}
	}()
	buffer := make([]byte, 16<<10)
	for {
		n, err := upstream.Read(buffer)
		if n > 0 {
			if writeMessage(w, buffer[:n]) != nil {
				return
			}
			w.(http.Flusher).Flush()
		}
		if err != nil {
			break
		}
	}
	w.Header().Set("Grpc-Status", "0")
}

func serveUpgrade(conn net.Conn) {
	defer conn.Close()
	reader := bufio.NewReader(conn)
	request, err := http.ReadRequest(reader)
	if err != nil {
		return
	}
	if request.Method != http.MethodGet || request.URL.Path != *upgradePath ||
		!strings.EqualFold(request.Header.Get("Upgrade"), "websocket") ||
		!strings.Contains(strings.ToLower(request.Header.Get("Connection")), "upgrade") {
		say("upgrade: refused %s %s", request.Method, request.URL.Path)
		io.WriteString(conn, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
		return
	}
	upstream, err := net.Dial("tcp", *forward)
	if err != nil {
		return
	}
	defer upstream.Close()
	say("upgrade: stream %s host %s", request.URL.Path, request.Host)
	io.WriteString(conn, "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n")
	go func() {
		io.Copy(upstream, reader)
		upstream.(*net.TCPConn).CloseWrite()
	}()
	io.Copy(conn, upstream)
}

func main() {
	flag.Parse()
	gun := http.HandlerFunc(serveGun)
	failed := make(chan error, 5)
	if *grpcPlain != "" {
		go func() { failed <- http.ListenAndServe(*grpcPlain, h2c.NewHandler(gun, &http2.Server{})) }()
	}
	if *grpcTLS != "" {
		// Says whether the ClientHello carries GREASE values, as browsers' do and Go's does not.
		hello := func(h *tls.ClientHelloInfo) (*tls.Config, error) {
			grease := false
			for _, suite := range h.CipherSuites {
				grease = grease || (suite&0x0f0f == 0x0a0a && suite>>8 == suite&0xff)
			}
			say("tls: hello with grease %v", grease)
			return nil, nil
		}
		server := &http.Server{Addr: *grpcTLS, Handler: gun,
			TLSConfig: &tls.Config{NextProtos: []string{"h2"}, GetConfigForClient: hello}}
		go func() { failed <- server.ListenAndServeTLS(*certFile, *keyFile) }()
	}
	if *reality != "" || *realityVis != "" {
		if err := parseUser(*user); *realityVis != "" && err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		server, err := newRealityServer(*shortID, *site, false)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		say("reality: public key %s", server.publicKey())
		withVision := *server
		withVision.serveVision = true
		for address, s := range map[string]*realityServer{*reality: server, *realityVis: &withVision} {
			if address == "" {
				continue
			}
			listener, err := net.Listen("tcp", address)
			if err != nil {
				fmt.Fprintln(os.Stderr, err)
				os.Exit(1)
			}
			go func(s *realityServer) {
				for {
					conn, err := listener.Accept()
					if err != nil {
						failed <- err
						return
					}
					go s.serve(conn)
				}
			}(s)
		}
	}
	if *upgrade != "" {
		listener, err := net.Listen("tcp", *upgrade)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		go func() {
			for {
				conn, err := listener.Accept()
				if err != nil {
					failed <- err
					return
				}
				go serveUpgrade(conn)
			}
		}()
	}
	fmt.Fprintln(os.Stderr, <-failed)
	os.Exit(1)
}
