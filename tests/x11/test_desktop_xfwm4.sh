#!/usr/bin/env bash
# Drag, position and closing checks under xfwm4.
# Usage: test_desktop_xfwm4.sh PATH-TO-TARVELIN
exec bash "$(dirname "$0")/desktop_checks.sh" "${1:-}" xfwm4
