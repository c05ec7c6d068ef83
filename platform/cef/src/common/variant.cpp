/*
 * Converts lists and dictionaries to GLib variants and back. A value travels as a "(yv)" pair, its
 * type tag beside a boxed payload, so the reader can restore the exact type. SlotToVariant and
 * SetFromVariant handle one value and call the list and dictionary functions for nested
 * containers, which makes both directions recursive. Reading checks the payload's type against the
 * tag, and one bad value fails the whole conversion.
 */
#include "variant.h"

#include <string>

namespace cef_internal {
namespace {

// The "v" takes over a floating payload, so callers pass a new variant and do not unref it. The
// int 5 becomes the pair (VTYPE_INT, <5>).
GVariant* Wrap(guint8 type, GVariant* payload) {
  return g_variant_new("(yv)", type, payload);
}

GVariant* DictToVariant(CefRefPtr<CefDictionaryValue> dict);

// Serves both containers, as their getters have the same names: K is an index for a list and a key
// for a dictionary.
template <class C, class K>
GVariant* SlotToVariant(const C& c, const K& key) {
  switch (c->GetType(key)) {
    case VTYPE_NULL:
      // A "v" cannot be empty, so null carries a dummy byte that the reader ignores.
      return Wrap(VTYPE_NULL, g_variant_new_byte(0));
    case VTYPE_BOOL:
      return Wrap(VTYPE_BOOL, g_variant_new_boolean(c->GetBool(key)));
    case VTYPE_INT:
      return Wrap(VTYPE_INT, g_variant_new_int32(c->GetInt(key)));
    case VTYPE_DOUBLE:
      return Wrap(VTYPE_DOUBLE, g_variant_new_double(c->GetDouble(key)));
    case VTYPE_STRING: {
      std::string s = c->GetString(key).ToString();
      // g_variant_new_string requires valid UTF-8. Validation with an explicit length also fails
      // on an embedded NUL, so that byte is replaced like other invalid ones instead of cutting
      // the string short at c_str().
      if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
        gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
        s = fixed;
        g_free(fixed);
      }
      return Wrap(VTYPE_STRING, g_variant_new_string(s.c_str()));
    }
    case VTYPE_BINARY: {
      auto bin = c->GetBinary(key);
      return Wrap(VTYPE_BINARY, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bin->bytes().data(),
                                                         bin->bytes().size(), 1));
    }
    case VTYPE_DICTIONARY:
      return Wrap(VTYPE_DICTIONARY, DictToVariant(c->GetDictionary(key)));
    case VTYPE_LIST:
      return Wrap(VTYPE_LIST, ListToVariant(c->GetList(key)));
    default:
      return Wrap(VTYPE_INVALID, g_variant_new_byte(0));
  }
}

GVariant* DictToVariant(CefRefPtr<CefDictionaryValue> dict) {
  GVariantBuilder b;
  // The type is given in full so that an empty dictionary still yields a valid "a{sv}".
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  CefDictionaryValue::KeyList keys;
  dict->GetKeys(keys);
  for (const auto& k : keys) g_variant_builder_add(&b, "{sv}", k.c_str(), SlotToVariant(dict, k));
  return g_variant_builder_end(&b);
}

bool VariantToDict(GVariant* v, CefRefPtr<CefDictionaryValue> dict);

// Reads one "(yv)" into the container slot.
template <class C, class K>
bool SetFromVariant(GVariant* item, const C& c, const K& key) {
  if (!g_variant_is_of_type(item, G_VARIANT_TYPE("(yv)"))) return false;
  guint8 type = 0;
  GVariant* payload = nullptr;
  // payload is a new reference, released after the switch; a case must therefore set ok and break,
  // not return.
  g_variant_get(item, "(yv)", &type, &payload);
  bool ok = true;
  // The typed GLib getters need a matching variant, so the cases below test this first and rely on
  // && to skip the getter.
  auto is = [&](const GVariantType* t) { return g_variant_is_of_type(payload, t); };
  switch (type) {
    // An invalid value comes back as null, so this tag does not survive a round trip.
    case VTYPE_INVALID:
    case VTYPE_NULL:
      c->SetNull(key);
      break;
    case VTYPE_BOOL:
      ok = is(G_VARIANT_TYPE_BOOLEAN) && c->SetBool(key, g_variant_get_boolean(payload));
      break;
    case VTYPE_INT:
      ok = is(G_VARIANT_TYPE_INT32) && c->SetInt(key, g_variant_get_int32(payload));
      break;
    case VTYPE_DOUBLE:
      ok = is(G_VARIANT_TYPE_DOUBLE) && c->SetDouble(key, g_variant_get_double(payload));
      break;
    case VTYPE_STRING:
      ok = is(G_VARIANT_TYPE_STRING) && c->SetString(key, g_variant_get_string(payload, nullptr));
      break;
    case VTYPE_BINARY: {
      ok = is(G_VARIANT_TYPE_BYTESTRING);
      if (ok) {
        gsize n = 0;
        const void* data = g_variant_get_fixed_array(payload, &n, 1);
        c->SetBinary(key, CefBinaryValue::Create(data, n));
      }
      break;
    }
    case VTYPE_DICTIONARY: {
      auto d = CefDictionaryValue::Create();
      ok = is(G_VARIANT_TYPE("a{sv}")) && VariantToDict(payload, d);
      // Attached only once it is filled, because SetDictionary stores a copy and later additions
      // to d would be lost. Lists below follow the same order.
      if (ok) c->SetDictionary(key, d);
      break;
    }
    case VTYPE_LIST: {
      auto l = CefListValue::Create();
      ok = VariantToList(payload, l);
      if (ok) c->SetList(key, l);
      break;
    }
    default:
      ok = false;
  }
  g_variant_unref(payload);
  return ok;
}

bool VariantToDict(GVariant* v, CefRefPtr<CefDictionaryValue> dict) {
  GVariantIter it;
  g_variant_iter_init(&it, v);
  const gchar* key = nullptr;
  GVariant* item = nullptr;
  // key is borrowed from v, but item is a new reference on each turn and is released before the
  // early return.
  while (g_variant_iter_next(&it, "{&sv}", &key, &item)) {
    CefString k(key);
    bool ok = SetFromVariant(item, dict, k);
    g_variant_unref(item);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

GVariant* ListToVariant(CefRefPtr<CefListValue> list) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
  // A null list is written as an empty "av".
  size_t n = list ? list->GetSize() : 0;
  for (size_t i = 0; i < n; ++i) g_variant_builder_add(&b, "v", SlotToVariant(list, i));
  return g_variant_builder_end(&b);
}

bool VariantToList(GVariant* variant, CefRefPtr<CefListValue> list) {
  if (!variant || !g_variant_is_of_type(variant, G_VARIANT_TYPE("av"))) return false;
  size_t n = g_variant_n_children(variant);
  // Sizing first presets the slots to null. If the second of three items is bad, the list keeps
  // item 0 followed by two nulls.
  list->SetSize(n);
  for (size_t i = 0; i < n; ++i) {
    GVariant* boxed = g_variant_get_child_value(variant, i);
    // Array elements are themselves "v" boxes, so the pair is one level further in. Both calls
    // return references to release.
    GVariant* item = g_variant_get_variant(boxed);
    bool ok = SetFromVariant(item, list, i);
    g_variant_unref(item);
    g_variant_unref(boxed);
    if (!ok) return false;
  }
  return true;
}

}  // namespace cef_internal
