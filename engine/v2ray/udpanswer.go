// How long a UDP flow may wait for its answer: the mixed inbound's `udp_timeout`. A UDP flow of
// the mixed port whose datagrams stay unanswered that long ends with the reason in the log, so a
// server that does not carry UDP shows as such instead of as silence; the same time bounds the
// idle UDP flows of every outbound (relay.go).
package main

import (
	"fmt"
	"strconv"
	"sync"
	"sync/atomic"
	"time"

	commlog "v2ray.com/core/common/log"
	vnet "v2ray.com/core/common/net"
)

var udpTimeout atomic.Int64 // nanoseconds; 0 until a run set it

// applyUDPTimeout takes the configuration's time ("" keeps the default).
func applyUDPTimeout(text string) error {
	timeout := udpIdleTimeout
	if text != "" {
		parsed, err := time.ParseDuration(text)
		if err != nil || parsed <= 0 {
			return fmt.Errorf("udp_timeout %q is not a duration", text)
		}
		timeout = parsed
	}
	udpTimeout.Store(int64(timeout))
	return nil
}

// currentUDPTimeout is the run's UDP time-out.
func currentUDPTimeout() time.Duration {
	if t := udpTimeout.Load(); t > 0 {
		return time.Duration(t)
	}
	return udpIdleTimeout
}

func secondsText(d time.Duration) string {
	return strconv.FormatFloat(d.Seconds(), 'f', -1, 64)
}

// answerWatch times the unanswered datagrams of one UDP association per destination: the first
// datagram without an answer since starts the clock, an answer stops it, and `expired` hears of
// a destination that stayed silent for the whole time.
type answerWatch struct {
	timeout time.Duration
	expired func(vnet.Destination)
	mutex   sync.Mutex
	waiting map[vnet.Destination]*time.Timer
}

func newAnswerWatch(timeout time.Duration, expired func(vnet.Destination)) *answerWatch {
	return &answerWatch{timeout: timeout, expired: expired, waiting: map[vnet.Destination]*time.Timer{}}
}

func (w *answerWatch) sent(to vnet.Destination) {
	w.mutex.Lock()
	defer w.mutex.Unlock()
	if w.waiting == nil || w.waiting[to] != nil {
		return
	}
	var timer *time.Timer
	timer = time.AfterFunc(w.timeout, func() {
		w.mutex.Lock()
		current := w.waiting[to] == timer
		if current {
			delete(w.waiting, to)
		}
		w.mutex.Unlock()
		if current {
			w.expired(to)
		}
	})
	w.waiting[to] = timer
}

func (w *answerWatch) answered(from vnet.Destination) {
	w.mutex.Lock()
	defer w.mutex.Unlock()
	if timer := w.waiting[from]; timer != nil {
		timer.Stop()
		delete(w.waiting, from)
	}
}

// stop ends the watch; no expiry is heard of afterwards.
func (w *answerWatch) stop() {
	w.mutex.Lock()
	defer w.mutex.Unlock()
	for _, timer := range w.waiting {
		timer.Stop()
	}
	w.waiting = nil
}

// noUDPAnswer is the reason a silent flow ended.
func noUDPAnswer(inbound string, to vnet.Destination, timeout time.Duration) {
	hostLog(commlog.Severity_Warning, fmt.Sprintf("%s: no UDP answer from %s within %s s", inbound, to.NetAddr(), secondsText(timeout)))
}
