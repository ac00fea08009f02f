// Streams over one HTTP/2 request: the HTTP transport (a PUT whose request body carries the
// upload and whose answer carries the download) and gRPC's "gun" service (a POST to
// /<service>/Tun whose messages each hold one piece of the stream). One connection per stream;
// without TLS the connection speaks HTTP/2 from its first byte.
package main

import (
	"bufio"
	"errors"
	"fmt"
	"io"
	"math/rand"
	gonet "net"
	"net/http"
	"net/url"
	"strings"
	"sync"
	"time"

	"golang.org/x/net/http2"

	"velmorin/gun"
)

// h2Stream is one request's two bodies as a connection; the answer is awaited on first read.
type h2Stream struct {
	conn     gonet.Conn
	client   *http2.ClientConn
	upload   *io.PipeWriter
	answered chan struct{}
	body     io.ReadCloser
	err      error
	closing  sync.Once
	// For gun streams: messages in and out.
	gun     bool
	reader  *bufio.Reader
	pending []byte
}

func pickHost(hosts []string, fallback string) string {
	var usable []string
	for _, h := range hosts {
		if h != "" {
			usable = append(usable, h)
		}
	}
	if len(usable) == 0 {
		return fallback
	}
	return usable[rand.Intn(len(usable))]
}

func openHTTP2Stream(conn gonet.Conn, secure bool, host, path string) (gonet.Conn, error) {
	request := &http.Request{Method: http.MethodPut, Header: http.Header{"Accept-Encoding": {"identity"}}}
	return startH2Stream(conn, secure, host, path, request, false)
}

func openGunStream(conn gonet.Conn, secure bool, host, service string) (gonet.Conn, error) {
	request := &http.Request{Method: http.MethodPost, Header: http.Header{
		"Content-Type": {"application/grpc"},
		"Te":           {"trailers"},
		"User-Agent":   {"grpc-go/1.33.3"},
	}}
	return startH2Stream(conn, secure, host, "/"+url.PathEscape(strings.Trim(service, "/"))+"/Tun", request, true)
}

func startH2Stream(conn gonet.Conn, secure bool, host, path string, request *http.Request, gun bool) (gonet.Conn, error) {
	client, err := (&http2.Transport{AllowHTTP: true}).NewClientConn(conn)
	if err != nil {
		return nil, err
	}
	scheme := "http"
	if secure {
		scheme = "https"
	}
	uploadReader, uploadWriter := io.Pipe()
	request.URL = &url.URL{Scheme: scheme, Host: host, Path: path}
	request.Host = host
	request.Proto, request.ProtoMajor, request.ProtoMinor = "HTTP/2.0", 2, 0
	request.Body = uploadReader
	request.ContentLength = -1
	s := &h2Stream{conn: conn, client: client, upload: uploadWriter, answered: make(chan struct{}), gun: gun}
	go func() {
		defer close(s.answered)
		response, err := client.RoundTrip(request)
		if err != nil {
			s.err = err
			return
		}
		if response.StatusCode != http.StatusOK {
			response.Body.Close()
			s.err = fmt.Errorf("the server answered %d", response.StatusCode)
			return
		}
		if gun && !strings.HasPrefix(response.Header.Get("Content-Type"), "application/grpc") {
			response.Body.Close()
			s.err = errors.New("the server's answer is not gRPC")
			return
		}
		s.body = response.Body
		s.reader = bufio.NewReader(response.Body)
	}()
	return s, nil
}

func (s *h2Stream) Read(b []byte) (int, error) {
	<-s.answered
	if s.err != nil {
		return 0, s.err
	}
	if !s.gun {
		return s.reader.Read(b)
	}
	for len(s.pending) == 0 {
		message, err := gun.ReadMessage(s.reader)
		if err != nil {
			return 0, err
		}
		s.pending = message
	}
	n := copy(b, s.pending)
	s.pending = s.pending[n:]
	return n, nil
}

func (s *h2Stream) Write(b []byte) (int, error) {
	if !s.gun {
		return s.upload.Write(b)
	}
	if _, err := s.upload.Write(gun.Message(b)); err != nil {
		return 0, err
	}
	return len(b), nil
}

func (s *h2Stream) Close() error {
	s.closing.Do(func() {
		s.upload.Close()
		go func() {
			// The answer may still be on its way; its body closes with the connection.
			<-s.answered
			if s.body != nil {
				s.body.Close()
			}
		}()
		s.client.Close()
		s.conn.Close()
	})
	return nil
}

func (s *h2Stream) LocalAddr() gonet.Addr              { return s.conn.LocalAddr() }
func (s *h2Stream) RemoteAddr() gonet.Addr             { return s.conn.RemoteAddr() }
func (s *h2Stream) SetDeadline(t time.Time) error      { return s.conn.SetDeadline(t) }
func (s *h2Stream) SetReadDeadline(t time.Time) error  { return s.conn.SetReadDeadline(t) }
func (s *h2Stream) SetWriteDeadline(t time.Time) error { return s.conn.SetWriteDeadline(t) }
