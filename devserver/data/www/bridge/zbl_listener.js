// A player page's listener for the host's messages: each call goes back to
// the host as the JSON of its arguments (jvs.log 'message'), then to the
// page's own handler, when it has one.
window.zbl_bridge = {
  sendMessage: function () {
    var args = Array.prototype.slice.call(arguments);
    jvs.log('message', JSON.stringify(args));
    if (window.onHostMessage) window.onHostMessage(args);
  }
};
