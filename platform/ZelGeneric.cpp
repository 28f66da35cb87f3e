// platform/ZelGeneric.cpp - the wrapper bases, argument lists and the
// iterator steps of the generic attribute interface.
#include "platform/ZelGeneric.h"

#include <sstream>

#include "platform/ZelRef.h"

namespace Zel {

namespace {

// The wrapper a type object makes when it knows no class of its own: the
// object as a plain counted object, or as an entity.
template <class Base>
class TypedObjectWrapper final : public Base {
 public:
  // Both members are counted references, so the wrapper keeps its type object and its target alive
  // for as long as it exists.
  TypedObjectWrapper(Ptr<ZelType const> type, Ptr<PtrInterface> object, bool isConst)
      : Base(isConst), type_(std::move(type)), object_(std::move(object)) {}
  PtrInterface* ptrInterface() const noexcept override { return object_.ptr(); }
  Ptr<ZelType const> type() const override { return type_; }

 private:
  Ptr<ZelType const> type_;
  Ptr<PtrInterface> object_;
};

// Looks in the type it is given, not in the wrapper's own type, which lets the wrapper bases find
// framework attributes that a derived type does not register.
AttributeId frameworkAttributeId(ZelType const& type, String8 const& name) {
  ZelAttr const* attr = type.attribute(Name(name));
  return attr ? attr->id() : kAttributeNone;
}

}  // namespace

// A null object fails the cast and gets the plain object wrapper. Either wrapper is handed this
// type object, so type() reports the real type rather than PtrInterface or Entity.
Ptr<GenericIf> ZelType::genericIf_(PtrInterface* object, bool isConst) const {
  Ptr<GenericIf> wrapper;
  if (dynamic_cast<Entity*>(object)) {
    wrapper = new TypedObjectWrapper<GenericIfEntity>(this, object, isConst);
  } else {
    wrapper = new TypedObjectWrapper<GenericIfPtrInterface>(this, object, isConst);
  }
  wrapper->hasNotificationActiveIs(true);
  return wrapper;
}

// ---------------------------------------------------------------------------

GenericIf::~GenericIf() = default;

// End of the voidPtrIs chain: each override compares its own type and passes the rest down. The
// error names the type of this wrapper, not the requested one.
void* GenericIf::voidPtrIs(Ptr<ZelType const> const&) const { throwTypeException(type()->name()); }

AttributeId GenericIf::attributeId(String8 name) const {
  ZelAttr const* attr = type()->attribute(Name(name));
  return attr ? attr->id() : kAttributeNone;
}

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&,
                                      Ptr<GenericIf> const&) {
  // Checked first, so a write on a const wrapper raises the const error even for an id that no
  // class handles.
  refuseWriteIfConst(op);
  throwOpNotSupportedException(attributeName(op.attributeId), op.op, isConst_);
}

String8 GenericIf::strRep() const { return type()->fullName(); }

// Null has two readings: the calls that start an iterator raise the op-not-supported error, while
// the steps on an existing iterator treat it as ended.
std::unique_ptr<CollectionView const> GenericIf::attributeCollection(AttributeId) const {
  return nullptr;
}

AttributeIteratorConst GenericIf::attributeIteratorConst(AttributeId id) const {
  // The view lives only for this call. Later steps build a new one from the iterator's attribute
  // id, so whatever must survive between steps belongs in the iterator's State.
  auto view = attributeCollection(id);
  if (!view) throwOpNotSupportedException(attributeName(id), kOpRead, isConst_);
  return view->iterator(*this, id);
}

AttributeIteratorConst GenericIf::attributeIteratorKeyConst(AttributeId id,
                                                            Ptr<GenericIf const> const& key) const {
  auto view = attributeCollection(id);
  // Tested before the key, because the null-key error needs the view for its index name.
  if (!view) throwOpNotSupportedException(attributeName(id), kOpRead, isConst_);
  if (!key) throwTypeException(view->indexName());
  return view->iterator(*this, id, *key);
}

// The entry's wrapper inherits this wrapper's const flag. AttributeIteratorConst::obj() holds a
// const wrapper and so reaches the const overload below instead.
Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) {
  if (!attributeIterator_nonNull(it)) return nullptr;
  auto view = attributeCollection(it.attributeId());
  return view ? view->value(it, isConst_) : nullptr;
}

Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& it) const {
  if (!attributeIterator_nonNull(it)) return nullptr;
  auto view = attributeCollection(it.attributeId());
  return view ? view->value(it, isConst_) : nullptr;
}

void GenericIf::attributeIterator_iterInc(AttributeIteratorConst const& it) const {
  // Stepping an ended or released iterator does nothing; this test also guards the state
  // dereference below.
  if (!attributeIterator_nonNull(it)) return;
  if (auto view = attributeCollection(it.attributeId())) {
    view->inc(it);
  } else {
    *it.state() = AttributeIteratorConst::State{};  // the collection is gone: ended
  }
}

Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(AttributeIteratorConst const& it) const {
  if (!attributeIterator_nonNull(it)) return nullptr;
  auto view = attributeCollection(it.attributeId());
  return view ? view->key(it) : nullptr;
}

AttributeIteratorConst GenericIf::attributeIterator_iterClone(
    AttributeIteratorConst const& it) const {
  // Copies the State, so the two iterators advance independently and each holds its own reference
  // to the current entry. A released iterator yields a clone without state, which reads as ended.
  auto state = it.state() ? std::make_unique<AttributeIteratorConst::State>(*it.state()) : nullptr;
  return AttributeIteratorConst(Ptr<GenericIf const>(this), it.attributeId(), std::move(state));
}

bool GenericIf::attributeIterator_nonNull(AttributeIteratorConst const& it) const {
  // The state is null after iterDel, and `current` is null at the end of the collection; both
  // count as ended.
  return it.state() && it.state()->current;
}

void GenericIf::attributeIterator_iterDel(AttributeIteratorConst const& it) const { it.stateDel(); }

void GenericIf::onAttribute(AttributeId id) {
  zelNotifiers().deliver<GenericIf::NotifieeConst>(
      id, [id](GenericIf::NotifieeConst& n) { n.onAttribute(id); });
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const> const& key) {
  zelNotifiers().deliver<GenericIf::NotifieeConst>(
      id, [id, &key](GenericIf::NotifieeConst& n) { n.onAttribute(id, key); });
}

void GenericIf::refuseWriteIfConst(AttributeOp const& op) const {
  // Ops from 128 up count as writes: kOpDelete (129) is refused on a const wrapper, while
  // kOpEquals (100) passes.
  if (isConst_ && isWriteOp(op.op)) throwConstException("attempting to modify a const instance");
}

String8 GenericIf::attributeName(AttributeId id) const {
  if (ZelAttr const* attr = type()->attribute(id)) return attr->name();
  return format("%d", id);
}

// ---------------------------------------------------------------------------

Ptr<GenericIf::List_> GenericIf::List_::listFactory(Elements elements) {
  return new List_(std::move(elements));
}

// The result refers into the wrapper behind `args`, so the caller must keep that wrapper alive
// while using it. A null `args` fails the cast and takes the first error.
GenericIf::List_::Elements const& GenericIf::List_::listOf(Ptr<GenericIf const> const& args) {
  auto const* list = dynamic_cast<List_ const*>(args.ptr());
  if (!list) throwTypeException("Zel::GenericIf::List_");
  if (!list->list()) throwTypeException("List");
  return *list->list();
}

Ptr<ZelType const> GenericIf::List_::type() const { return typeOf<List_>(); }

void* GenericIf::List_::voidPtrIs(Ptr<ZelType const> const& type) const {
  // Gives null when the wrapper holds no list, where listOf throws. List wrappers are always
  // const, so callers must not modify the elements through this pointer.
  if (type == typeOf<List_>()) return const_cast<Elements*>(list());
  return GenericIf::voidPtrIs(type);
}

// No list prints "null" and an empty list "[]". Elements print through their own strRep, so nested
// lists nest their brackets.
String8 GenericIf::List_::strRep() const {
  if (!elements_) return "null";
  std::string out = "[";
  for (std::size_t i = 0; i < elements_->size(); ++i) {
    if (i) out += ", ";
    auto const& e = (*elements_)[i];
    out += e ? e->strRep().str() : "null";
  }
  return out + "]";
}

// Copies the vector but not what it points to: both lists share the same element wrappers.
Ptr<GenericIf> GenericIf::List_::clone() const { return new List_(elements_); }

// ---------------------------------------------------------------------------

Ptr<ZelType const> GenericIfPtrInterface::type() const { return typeOf<PtrInterface>(); }

void* GenericIfPtrInterface::voidPtrIs(Ptr<ZelType const> const& type) const {
  // The void pointer is valid only as the class asked for, so each level converts to its own class
  // before returning it.
  if (type == typeOf<PtrInterface>()) return ptrInterface();
  return GenericIf::voidPtrIs(type);
}

AttributeId GenericIfPtrInterface::attributeId(String8 name) const {
  // The wrapper's own type is searched first, so an attribute it registers under the same name
  // wins over the framework's.
  AttributeId const id = GenericIf::attributeId(name);
  return id != kAttributeNone ? id : frameworkAttributeId(*typeOf<PtrInterface>(), name);
}

Ptr<GenericIf> GenericIfPtrInterface::attributeOp(AttributeOp const& op,
                                                  Ptr<GenericIf const> const& index,
                                                  Ptr<GenericIf> const& value) {
  refuseWriteIfConst(op);
  if (op.attributeId != kReferencesId) return GenericIf::attributeOp(op, index, value);
  if (index) throwBadIndexAttrException("references");
  // Reached by a write on a non-const wrapper, since a const one was already refused above. With
  // kOpWrite and an index, the index error comes first.
  if (op.op != kOpRead) throwOpNotSupportedException("references", op.op, isConst());
  PtrInterface const* target = ptrInterface();
  // The cast selects the U32 overload; other integer types would hit the deleted template. The
  // result is a copy of the count at this moment, 0 without a target.
  return genericIfOf(static_cast<U32>(target ? target->references() : 0), isConst());
}

String8 GenericIfPtrInterface::strRep() const {
  return valueToStrepOfRawPtr(static_cast<PtrInterface const*>(ptrInterface()), type()->fullName());
}

Ptr<GenericIf> GenericIfPtrInterface::clone() const {
  // Goes through the type object, so the factory decides the class of the clone.
  return type()->genericIf_(ptrInterface(), isConst());
}

Ptr<ZelType const> GenericIfEntity::type() const { return typeOf<Entity>(); }

void* GenericIfEntity::voidPtrIs(Ptr<ZelType const> const& type) const {
  if (type == typeOf<Entity>()) return entity();
  return GenericIfPtrInterface::voidPtrIs(type);
}

AttributeId GenericIfEntity::attributeId(String8 name) const {
  // Search order is the wrapper's own type, then PtrInterface, then Entity.
  AttributeId const id = GenericIfPtrInterface::attributeId(name);
  return id != kAttributeNone ? id : frameworkAttributeId(*typeOf<Entity>(), name);
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op,
                                            Ptr<GenericIf const> const& index,
                                            Ptr<GenericIf> const& value) {
  refuseWriteIfConst(op);
  // Every id but 130 goes down a level, where `references` is answered and the rest are refused.
  if (op.attributeId != kNameId) return GenericIfPtrInterface::attributeOp(op, index, value);
  if (index) throwBadIndexAttrException("name");
  if (op.op != kOpRead) throwOpNotSupportedException("name", op.op, isConst());
  Entity const* target = entity();
  // Without an entity the read succeeds and wraps a default-constructed Name.
  return genericIfOf(target ? target->name() : Name(), isConst());
}

String8 GenericIfEntity::strRep() const {
  Entity const* target = entity();
  // entity() is also null when the target is not an Entity, so such an object still gets the plain
  // reference form.
  if (!target) return GenericIfPtrInterface::strRep();
  return valueToStrepOfRawPtr(target, type()->fullName());
}

}  // namespace Zel
