#!/usr/bin/env bash
# Drag, position and closing checks under openbox.
# Usage: test_desktop_openbox.sh PATH-TO-TARVELIN
exec bash "$(dirname "$0")/desktop_checks.sh" "${1:-}" openbox
