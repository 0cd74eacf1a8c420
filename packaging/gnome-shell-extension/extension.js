'use strict';
// Tells Mousewright which window is in front: at each change of focus, and of the focused
// window's title, a WindowActivated signal on the session bus (application id, class, class
// instance, title, process id); again when asked (Report).
const { Gio, GLib, Shell } = imports.gi;

const PATH = '/io/github/mousewright/Follow';
const IFACE = 'io.github.mousewright.Follow';
const XML = `<node><interface name="${IFACE}"><method name="Report"/></interface></node>`;

class Follow {
    enable() {
        this._tracker = Shell.WindowTracker.get_default();
        this._window = null;
        this._title = 0;
        this._exported = Gio.DBusExportedObject.wrapJSObject(XML, this);
        this._exported.export(Gio.DBus.session, PATH);
        this._focus = global.display.connect('notify::focus-window', () => this._follow());
        this._follow();
    }

    disable() {
        global.display.disconnect(this._focus);
        this._unwatch();
        this._exported.unexport();
        this._exported = null;
        this._tracker = null;
    }

    Report() {
        this._report();
    }

    _unwatch() {
        if (this._window && this._title)
            this._window.disconnect(this._title);
        this._window = null;
        this._title = 0;
    }

    _follow() {
        this._unwatch();
        this._window = global.display.focus_window;
        if (this._window)
            this._title = this._window.connect('notify::title', () => this._report());
        this._report();
    }

    _report() {
        const w = this._window;
        if (!w)
            return;
        const app = this._tracker.get_window_app(w);
        const id = (app && app.get_id()) || w.get_gtk_application_id() || '';
        const args = new GLib.Variant('(sssss)', [id, w.get_wm_class() || '', w.get_wm_class_instance() || '',
            w.get_title() || '', String(w.get_pid())]);
        Gio.DBus.session.emit_signal(null, PATH, IFACE, 'WindowActivated', args);
    }
}

function init() {
    return new Follow();
}
