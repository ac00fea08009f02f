// How plugin programs run on Windows: without a console window of their own, found on the
// system's PATH, ended by terminating them (Windows has no signal to ask a program to end).
package main

import (
	"os"
	"os/exec"
	"syscall"

	"golang.org/x/sys/windows"
)

func pluginSystemEnv() []string {
	var env []string
	for _, name := range []string{"PATH", "SystemRoot", "TEMP", "TMP"} {
		if value, ok := os.LookupEnv(name); ok {
			env = append(env, name+"="+value)
		}
	}
	return env
}

func preparePlugin(cmd *exec.Cmd) {
	cmd.SysProcAttr = &syscall.SysProcAttr{HideWindow: true, CreationFlags: windows.CREATE_NO_WINDOW}
}

func endPlugin(cmd *exec.Cmd, _ bool) {
	cmd.Process.Kill()
}
