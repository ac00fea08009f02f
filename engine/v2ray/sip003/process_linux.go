// How plugin programs run on Linux.
package sip003

import (
	"os/exec"
	"syscall"
)

func pluginSystemEnv() []string {
	return []string{"PATH=/usr/local/bin:/usr/bin:/bin"}
}

// preparePlugin makes the plugin end with the engine's process even when the engine could not
// stop it (the signal follows the thread that started it: the launcher's, which lives as long as
// the process), in a process group of its own.
func preparePlugin(cmd *exec.Cmd) {
	cmd.SysProcAttr = &syscall.SysProcAttr{Pdeathsig: syscall.SIGKILL, Setpgid: true}
}

// endPlugin asks the plugin and what it started in its process group to end, or kills them.
func endPlugin(cmd *exec.Cmd, kill bool) {
	signal := syscall.SIGTERM
	if kill {
		signal = syscall.SIGKILL
	}
	syscall.Kill(-cmd.Process.Pid, signal)
}

// adoptPlugin has nothing to do: preparePlugin tied the plugin to the engine's process.
func adoptPlugin(*exec.Cmd, func(string)) {}
