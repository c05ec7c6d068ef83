/*
 * Gives page scripts a query function and a cancel function, and routes the browser's answers back
 * to their callbacks. A query gets an id and is stored in queries_ before its message goes out. An
 * answer with that id finds the callbacks and runs them in the context that asked. The entry goes
 * when a one-shot query is answered, a query fails, the script cancels it or its context is
 * released.
 */
#include <map>
#include <vector>

#include "cef/wrapper/cef_message_router.h"

namespace {

const char kQueryMessage[] = "cefQueryMsg";
const char kCancelMessage[] = "cefQueryCancelMsg";

class RendererSide : public CefMessageRouterRendererSide {
 public:
  explicit RendererSide(const CefMessageRouterConfig& c) : config_(c) {}

  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context) override {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // One handler serves both functions, and Execute tells them apart by name. The attributes keep
    // scripts from replacing, deleting or enumerating them.
    CefRefPtr<Handler> h = new Handler(this);
    global->SetValue(config_.js_query_function, CefV8Value::CreateFunction(config_.js_query_function, h.get()),
                     static_cast<PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                                    V8_PROPERTY_ATTRIBUTE_DONTDELETE));
    global->SetValue(config_.js_cancel_function, CefV8Value::CreateFunction(config_.js_cancel_function, h.get()),
                     static_cast<PropertyAttribute>(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                                    V8_PROPERTY_ATTRIBUTE_DONTDELETE));
  }

  // Cancels the queries of this context alone; those of other contexts stay. Erasing returns the
  // next iterator, so the loop advances by hand only when it keeps an entry.
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                         CefRefPtr<CefV8Context> context) override {
    for (auto it = queries_.begin(); it != queries_.end();) {
      if (it->second.context->IsSame(context)) {
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(kCancelMessage);
        m->GetArgumentList()->SetInt(0, it->first);
        browser->SendProcessMessage(PID_BROWSER, m);
        it = queries_.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefProcessId, CefRefPtr<CefProcessMessage> message) override {
    if (message->GetName() != kQueryMessage) return false;
    CefRefPtr<CefListValue> a = message->GetArgumentList();
    auto it = queries_.find(a->GetInt(0));
    // An answer to a query already cancelled or finished is swallowed as handled.
    if (it == queries_.end()) return true;
    // Copied because the entry may be erased next, and because the callback may start or cancel
    // queries itself.
    Query q = it->second;
    // A success is [id, true, response], a failure [id, false, code, text]. A persistent query
    // survives successes but ends at its first failure.
    bool success = a->GetBool(1);
    if (!q.persistent || !success) queries_.erase(it);
    // The strings and numbers for the callback are created in the context that asked, so it is
    // entered first and left after the call.
    q.context->Enter();
    CefV8ValueList args;
    CefRefPtr<CefV8Value> fn;
    if (success) {
      fn = q.on_success;
      args.push_back(CefV8Value::CreateString(a->GetString(2)));
    } else {
      fn = q.on_failure;
      args.push_back(CefV8Value::CreateInt(a->GetInt(2)));
      args.push_back(CefV8Value::CreateString(a->GetString(3)));
    }
    if (fn) fn->ExecuteFunction(nullptr, args);
    q.context->Exit();
    return true;
  }

 private:
  // What an answer needs to reach the script. Either callback may be null, in which case the
  // answer is dropped.
  struct Query {
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefV8Value> on_success, on_failure;
    bool persistent = false;
  };

  class Handler : public CefV8Handler {
   public:
    explicit Handler(RendererSide* r) : r_(r) {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override {
      CefRefPtr<CefV8Context> ctx = CefV8Context::GetCurrentContext();
      CefRefPtr<CefBrowser> browser = ctx ? ctx->GetBrowser() : nullptr;
      if (!browser) return false;
      if (name == r_->config_.js_query_function) {
        if (args.size() != 1 || !args[0]->IsObject()) {
          // Returning true with exception set means the call was handled and failed; nothing has
          // been stored or sent yet.
          exception = "Invalid arguments; expecting a single object";
          return true;
        }
        CefRefPtr<CefV8Value> request = args[0]->GetValue("request");
        if (!request || !request->IsString()) {
          exception = "Invalid arguments; object member 'request' is required and must be a string";
          return true;
        }
        Query q;
        q.context = ctx;
        CefRefPtr<CefV8Value> s = args[0]->GetValue("onSuccess"), f = args[0]->GetValue("onFailure"),
                              p = args[0]->GetValue("persistent");
        // A callback that is not a function is ignored rather than refused, and persistent counts
        // only if it is a real boolean.
        if (s && s->IsFunction()) q.on_success = s;
        if (f && f->IsFunction()) q.on_failure = f;
        q.persistent = p && p->IsBool() && p->GetBoolValue();
        // Incremented before use, so the first id is 1. The script gets this id back and passes it
        // to the cancel function.
        int id = ++r_->next_id_;
        r_->queries_[id] = q;
        CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(kQueryMessage);
        m->GetArgumentList()->SetInt(0, id);
        m->GetArgumentList()->SetString(1, request->GetStringValue());
        m->GetArgumentList()->SetBool(2, q.persistent);
        browser->SendProcessMessage(PID_BROWSER, m);
        retval = CefV8Value::CreateInt(id);
        return true;
      }
      if (args.size() == 1 && args[0]->IsInt()) {
        int id = args[0]->GetIntValue();
        // erase returns 0 for an unknown id, so cancelling twice sends one message.
        if (r_->queries_.erase(id)) {
          CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(kCancelMessage);
          m->GetArgumentList()->SetInt(0, id);
          browser->SendProcessMessage(PID_BROWSER, m);
        }
      }
      return true;
    }

   private:
    RendererSide* r_;  // the router outlives every context it serves
    IMPLEMENT_REFCOUNTING(Handler);
  };

  CefMessageRouterConfig config_;
  // Pending queries of all contexts this router serves, keyed by id.
  std::map<int, Query> queries_;
  int next_id_ = 0;
  IMPLEMENT_REFCOUNTING(RendererSide);
};

}  // namespace

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config) {
  return new RendererSide(config);
}
