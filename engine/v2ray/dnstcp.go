// DNS over TCP for outbounds that carry no UDP: each query of a UDP flow to port 53 goes over
// one TCP connection to the same server (two length bytes before each message, as DNS over TCP
// frames them), and each answer comes back as one datagram.
package main

import (
	"context"
	"encoding/binary"
	"io"
	gonet "net"
	"sync"
	"time"

	"v2ray.com/core/common/buf"
	commlog "v2ray.com/core/common/log"
	"v2ray.com/core/transport"
)

// How long one query may wait for its answer over TCP.
const dnsOverTCPTimeout = 10 * time.Second

// noticeNoUDP logs `text` at WARN the first time an outbound says it (`said` is the outbound's).
func noticeNoUDP(said *sync.Map, where, text string) {
	if _, before := said.LoadOrStore(text, true); !before {
		hostLog(commlog.Severity_Warning, where+": "+text)
	}
}

// dnsOverTCP answers the queries of `link` through connections that `dial` opens to the DNS
// server, one at a time, until the link ends; a broken connection is opened again for the next
// query.
func dnsOverTCP(ctx context.Context, link *transport.Link, dial func() (gonet.Conn, error)) {
	defer interrupt(link)
	var conn gonet.Conn
	defer func() {
		if conn != nil {
			conn.Close()
		}
	}()
	for {
		packets, err := link.Reader.ReadMultiBuffer()
		if err != nil {
			return
		}
		for _, packet := range packets {
			query := append([]byte(nil), packet.Bytes()...)
			packet.Release()
			if ctx.Err() != nil || len(query) == 0 || len(query) > 65535 {
				continue
			}
			answer, err := exchangeOverTCP(&conn, dial, query)
			if err != nil {
				continue
			}
			if len(answer) > buf.Size { // one datagram must fit one buffer
				continue
			}
			out := buf.New()
			out.Write(answer)
			if link.Writer.WriteMultiBuffer(buf.MultiBuffer{out}) != nil {
				return
			}
		}
	}
}

// exchangeOverTCP sends one query over *conn (opening it when there is none) and reads its
// answer; on failure the connection is closed and the query tried once more on a new one.
func exchangeOverTCP(conn *gonet.Conn, dial func() (gonet.Conn, error), query []byte) ([]byte, error) {
	var err error
	for attempt := 0; attempt < 2; attempt++ {
		if *conn == nil {
			if *conn, err = dial(); err != nil {
				return nil, err
			}
		}
		var answer []byte
		if answer, err = tcpExchange(*conn, query); err == nil {
			return answer, nil
		}
		(*conn).Close()
		*conn = nil
	}
	return nil, err
}

func tcpExchange(conn gonet.Conn, query []byte) ([]byte, error) {
	conn.SetDeadline(time.Now().Add(dnsOverTCPTimeout))
	framed := make([]byte, 2+len(query))
	binary.BigEndian.PutUint16(framed, uint16(len(query)))
	copy(framed[2:], query)
	if _, err := conn.Write(framed); err != nil {
		return nil, err
	}
	var size [2]byte
	if _, err := io.ReadFull(conn, size[:]); err != nil {
		return nil, err
	}
	answer := make([]byte, binary.BigEndian.Uint16(size[:]))
	if _, err := io.ReadFull(conn, answer); err != nil {
		return nil, err
	}
	return answer, nil
}
