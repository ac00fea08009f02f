//go:build windows && !velmorin_recorded_iphelper

package iphelper

func current() Helper { return SystemHelper{} }
